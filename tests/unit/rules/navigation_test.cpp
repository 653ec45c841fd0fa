#include "navigation.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

const ServiceOptions service{.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};

TEST(Navigation, WhatANavigationDoes) {
    using enum Navigation;
    const struct {
        const char* uri;
        bool gesture;
        bool topLevel;
        Navigation expected;
    } cases[] = {
        // Web pages and in-page schemes load where they were asked for.
        {"https://crm.example.cz/objednavka/7", false, true, Show},
        {"https://elsewhere.example/", true, false, Show},
        {"javascript:void(0)", false, true, Show},
        {"about:blank", false, false, Show},
        {"blob:https://crm.example.cz/5e1d", false, true, Show},
        // Mail and phone: the user's gesture hands off at once, the page's own script asks.
        {"mailto:obchod@example.cz", true, true, HandOff},
        {"tel:+420123456789", true, false, HandOff},
        {"mailto:obchod@example.cz", false, true, AskFirst},
        {"sms:+420123456789", false, false, AskFirst},
        // Other applications always ask.
        {"zoommtg://join?x", true, true, AskFirst},
        {"zoommtg://join?x", false, false, AskFirst},
        // Never: local files, inline documents, no scheme.
        {"file:///etc/passwd", true, true, Refuse},
        {"data:text/html,<p>x</p>", true, false, Refuse},
        {"no scheme", true, true, Refuse},
        // Another origin's blob may not become the window's page; in a frame the link rules hold.
        {"blob:https://elsewhere.example/5e1d", true, true, Refuse},
        {"blob:null/5e1d", false, true, Refuse},
        {"blob:https://elsewhere.example/5e1d", true, false, Show},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decideNavigation({.uri = c.uri, .userGesture = c.gesture, .topLevel = c.topLevel}, service),
                  c.expected)
            << c.uri << " gesture " << c.gesture << " top level " << c.topLevel;
    }
}

TEST(Navigation, TheWindowsOwnSchemeShowsOnlyInItsOwnWindow) {
    EXPECT_EQ(decideNavigation({.uri = "brikolt://app/"}, service, "brikolt"), Navigation::Show);
    EXPECT_EQ(decideNavigation({.uri = "BRIKOLT://app/x"}, service, "brikolt"), Navigation::Show);
    EXPECT_EQ(decideNavigation({.uri = "brikolt://app/"}, service), Navigation::AskFirst);
    // A new window's request knows no scheme of ours: asked about like another application's.
    EXPECT_EQ(decideNavigation({.uri = "brikolt://app/", .userGesture = true, .newWindow = true}, service, "brikolt"),
              Navigation::AskFirst);
}

TEST(Navigation, WhatANewWindowRequestDoes) {
    using enum Navigation;
    const struct {
        const char* uri;
        bool gesture;
        bool fromLink;
        Navigation expected;
    } cases[] = {
        {"https://crm.example.cz/faktura/7", true, true, NewWindow},
        {"", true, false, NewWindow},
        {"https://login.example.org/", true, false, NewWindow},
        {"https://carrier.example.com/label", true, true, Browser},
        {"mailto:obchod@example.cz", true, true, HandOff},
        {"tel:+420123456789", true, false, HandOff},
        {"zoommtg://join?x", true, true, AskFirst},
        // Without a gesture nothing opens, other applications included.
        {"https://crm.example.cz/faktura/7", false, true, Refuse},
        {"mailto:obchod@example.cz", false, true, Refuse},
        {"zoommtg://join?x", false, false, Refuse},
        {"file:///C:/Windows/win.ini", true, true, Refuse},
        {"blob:https://elsewhere.example/5e1d", true, false, Refuse},
        {"javascript:alert(1)", true, false, Refuse},
    };
    for (const auto& c : cases) {
        const NavigationRequest request{
            .uri = c.uri, .userGesture = c.gesture, .fromLink = c.fromLink, .newWindow = true};
        EXPECT_EQ(decideNavigation(request, service), c.expected)
            << c.uri << " gesture " << c.gesture << " link " << c.fromLink;
    }
}

TEST(Navigation, OneHandOffAndOneWindowPerUserAction) {
    using enum Navigation;
    UserAction action;
    action.acted();
    // The action's one hand-off goes; the next asks instead.
    EXPECT_EQ(withinUserAction(HandOff, action), HandOff);
    EXPECT_EQ(withinUserAction(HandOff, action), AskFirst);
    // Its one window, for ours or for the browser; the next opens nothing.
    EXPECT_EQ(withinUserAction(Browser, action), Browser);
    EXPECT_EQ(withinUserAction(NewWindow, action), Refuse);
    EXPECT_EQ(withinUserAction(Browser, action), Refuse);
    // What takes nothing of the action passes, however often.
    for (const Navigation other : {Show, AskFirst, Refuse}) {
        EXPECT_EQ(withinUserAction(other, action), other);
        EXPECT_EQ(withinUserAction(other, action), other);
    }
    // A new action brings its own.
    action.acted();
    EXPECT_EQ(withinUserAction(NewWindow, action), NewWindow);
    EXPECT_EQ(withinUserAction(HandOff, action), HandOff);
}

// An engine that says per request whether the user asked for a window,
// using the page's activation up with each: every window it vouches for
// opens, and hand-offs are still counted by the action.
TEST(Navigation, WindowsVouchedForPerRequestTakeNothingOfTheAction) {
    using enum Navigation;
    const struct {
        Navigation decided;
        Navigation first, second;
    } cases[] = {
        {NewWindow, NewWindow, NewWindow}, {Browser, Browser, Browser},
        {HandOff, HandOff, AskFirst},      {Show, Show, Show},
        {Refuse, Refuse, Refuse},
    };
    for (const auto& c : cases) {
        UserAction action;
        action.acted();
        EXPECT_EQ(withinUserAction(c.decided, action, WindowGesture::PerRequest), c.first);
        EXPECT_EQ(withinUserAction(c.decided, action, WindowGesture::PerRequest), c.second);
    }
    // Nor does one leave the action's own window to a counted request.
    UserAction action;
    action.acted();
    EXPECT_EQ(withinUserAction(NewWindow, action, WindowGesture::PerRequest), NewWindow);
    EXPECT_EQ(withinUserAction(NewWindow, action), NewWindow);
    EXPECT_EQ(withinUserAction(NewWindow, action), Refuse);
}

TEST(DesktopMayOpen, WebAddressesAndOtherApplicationsAsOneSafeWord) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"https://crm.example.cz/stahnout", true},
        {"http://[::1]:8080/x?a=1&b=%20c#d", true},
        {"mailto:obchod@example.cz?subject=Faktura%207", true},
        {"tel:+420123456789", true},
        {"zoommtg://join?x=1", true},
        // Nothing another application could make sense of, or that the page must not open.
        {"file:///etc/passwd", false},
        {"FILE:///C:/Windows/win.ini", false},
        {"data:text/html,x", false},
        {"blob:https://crm.example.cz/5e1d", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"no scheme", false},
        {"", false},
        {"https:", false},
        {"https:///path", false},
        // One word, nothing to split or quote on.
        {"https://example.org/a b", false},
        {"https://example.org/a\tb", false},
        {"https://example.org/\r\nx", false},
        {"mailto:a@example.cz\x01", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\"", false},
        {"https://example.org/<x>", false},
        {"https://example.org/a\\b", false},
        {"https://example.org/^", false},
        {"https://example.org/`", false},
        {"https://example.org/{x}", false},
        {"https://example.org/a|b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopMayOpen(c.uri), c.allowed) << c.uri;
}

// The program's own addresses were judged by the program (an https address
// without a host included); they are held to the one word only.
TEST(DesktopMayOpen, TheProgramsOwnAddressesNeedOnlyBeOneWord) {
    const struct {
        std::string_view uri;
        bool allowed;
    } cases[] = {
        {"https://crm.example.cz/aplikace", true},
        {"https:///bez-hostitele", true},
        {"file:///home/jana/Sta%C5%BEen%C3%A9/faktura.pdf", true},
        {"", false},
        {"https://crm.example.cz/sta zeni", false},
        {"https://crm.example.cz/\"&x", false},
        {"https://crm.example.cz/\r\nx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopMayOpen(c.uri, AddressOf::Program), c.allowed) << c.uri;
}

}  // namespace
}  // namespace shell
