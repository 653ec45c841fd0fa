#include "new_window.h"

#include <gtest/gtest.h>

#include "user_action.h"

namespace shell {
namespace {

const ServiceOptions service{.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};

TEST(NewWindow, WhatOpensForARequest) {
    using enum NewWindowAction;
    const struct {
        const char* uri;
        bool gesture;
        bool fromLink;
        NewWindowAction expected;
    } cases[] = {
        // The service's own pages keep the login: a window of ours, by link or by script.
        {"https://crm.example.cz/objednavka/7", true, true, Open},
        {"HTTPS://CRM.example.cz:443/faktura?id=1", true, false, Open},
        {"blob:https://crm.example.cz/5e1d", true, false, Open},
        // A blank window is its opener's to fill.
        {"", true, false, Open},
        {"about:blank", true, true, Open},
        // Another site: a script's pop-up reports back to its opener, a link goes to the browser.
        {"https://pay.example.com/checkout", true, false, Open},
        {"https://carrier.example.com/label", true, true, Browser},
        {"http://crm.example.cz/", true, true, Browser},
        {"https://crm.example.cz:8443/", true, true, Browser},
        // Without a gesture nothing opens, whatever it is.
        {"https://crm.example.cz/objednavka/7", false, false, Refuse},
        {"https://pay.example.com/checkout", false, true, Refuse},
        {"about:blank", false, false, Refuse},
        {"mailto:obchod@example.cz", false, true, Refuse},
        // Other applications follow the link rules.
        {"mailto:obchod@example.cz", true, true, AsLink},
        {"tel:+420123456789", true, false, AsLink},
        {"zoommtg://join?x", true, true, AsLink},
        // Never: a dropped file, inline documents, other origins' blobs, scripts.
        {"file:///home/user/faktura.pdf", true, true, Refuse},
        {"file:///C:/Users/user/faktura.pdf", true, false, Refuse},
        {"data:text/html,<p>x</p>", true, false, Refuse},
        {"blob:https://elsewhere.example/5e1d", true, false, Refuse},
        {"blob:null/5e1d", true, false, Refuse},
        {"javascript:alert(1)", true, false, Refuse},
        {"about:srcdoc", true, false, Refuse},
        {"no scheme at all", true, true, Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newWindowAction({.uri = c.uri, .userGesture = c.gesture, .fromLink = c.fromLink}, service),
                  c.expected)
            << c.uri << " gesture " << c.gesture << " link " << c.fromLink;
    }
}

TEST(NewWindow, PlacedOverItsOpenerInsideTheWorkArea) {
    const Rect work{0, 30, 1920, 1050};
    const Rect opener{100, 100, 1320, 860};
    const Size main{1320, 860};
    const struct {
        RequestedGeometry asked;
        Rect opener;
        Rect expected;
    } cases[] = {
        // The size asked for, centred over the opener.
        {{600, 400}, opener, {460, 330, 600, 400}},
        // Nothing asked (or nonsense): the main window's size.
        {{}, opener, {100, 100, 1320, 860}},
        {{0, -5}, opener, {100, 100, 1320, 860}},
        // Only one side asked.
        {{800, {}}, opener, {360, 100, 800, 860}},
        // Larger than the work area: the work area.
        {{4000, 3000}, opener, {0, 30, 1920, 1050}},
        // An opener near the edge: the window stays on the work area.
        {{600, 400}, {1700, 900, 400, 300}, {1320, 680, 600, 400}},
        {{600, 400}, {-300, -200, 200, 100}, {0, 30, 600, 400}},
    };
    for (const auto& c : cases) {
        const Rect placed = placeNewWindow(c.asked, main, c.opener, work);
        EXPECT_EQ(placed.x, c.expected.x);
        EXPECT_EQ(placed.y, c.expected.y);
        EXPECT_EQ(placed.width, c.expected.width);
        EXPECT_EQ(placed.height, c.expected.height);
    }
}

TEST(UserAction, OneOfEachEffectPerAction) {
    UserAction action;
    // Before any action the page gets nothing, whatever the engine says.
    for (const Effect effect : {Effect::HandOff, Effect::Download, Effect::Window}) EXPECT_FALSE(action.take(effect));
    action.acted();
    for (const Effect effect : {Effect::HandOff, Effect::Download, Effect::Window}) {
        EXPECT_TRUE(action.take(effect));
        EXPECT_FALSE(action.take(effect));
        EXPECT_FALSE(action.take(effect));
    }
    action.acted();
    EXPECT_TRUE(action.take(Effect::Download));
    EXPECT_TRUE(action.take(Effect::HandOff));
}

TEST(UserAction, AScriptOfOursEndsTheActionUntilTheUserActsAgain) {
    UserAction action;
    action.acted();
    EXPECT_TRUE(action.take(Effect::Download));
    action.spend();
    for (const Effect effect : {Effect::HandOff, Effect::Download, Effect::Window}) EXPECT_FALSE(action.take(effect));
    action.acted();
    EXPECT_TRUE(action.take(Effect::Window));
}

TEST(UserAction, APopUpCountsWithItsOpener) {
    UserAction main;
    UserAction popup;
    UserAction laterPopup;
    popup.share(main);
    laterPopup.share(popup);
    main.acted();
    // The click's one download, taken by the main window's frame, is not the pop-up's to take again.
    EXPECT_TRUE(main.take(Effect::Download));
    EXPECT_FALSE(popup.take(Effect::Download));
    EXPECT_TRUE(laterPopup.take(Effect::HandOff));
    EXPECT_FALSE(main.take(Effect::HandOff));
    // An action in any of the windows is the family's, and so is the end of one.
    popup.acted();
    EXPECT_TRUE(main.take(Effect::Window));
    laterPopup.spend();
    EXPECT_FALSE(popup.take(Effect::Download));
    // A window that counts alone is not touched by the others.
    UserAction other;
    other.acted();
    main.spend();
    EXPECT_TRUE(other.take(Effect::Window));
}

}  // namespace
}  // namespace shell
