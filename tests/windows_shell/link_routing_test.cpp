// The Win32 backend against the fakes. Links to other applications, and what one user action may bring about.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// The link question names the address and the application in its title.
constexpr const wchar_t* linkQuestionStart = L"Otevřít odkaz „";

bool isLinkQuestion(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    return IsWindowVisible(window) && std::wstring_view(title).starts_with(linkQuestionStart);
}

// The visible link questions now open.
std::vector<HWND> linkQuestions() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM out) {
            if (isLinkQuestion(w)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND linkQuestion() {
    const std::vector<HWND> found = linkQuestions();
    return found.empty() ? nullptr : found.front();
}

TEST(WebViewBackend, LinksToOtherApplicationsFollowTheLinkRules) {
    enum class How { page, frame, newWindow };
    struct Case {
        How how;
        std::wstring uri;
        bool opened;
        bool notice;
    };
    const std::vector<Case> cases = {
        {How::page, L"mailto:obchod@example.cz", true, false},
        {How::page, L"tel:+420123456789", true, false},
        {How::frame, L"sms:+420123456789", true, false},
        {How::newWindow, L"callto:obchod", true, false},
        {How::newWindow, L"https://crm.example.cz/napoveda", true, false},
        {How::page, L"file:///C:/Windows/win.ini", false, false},
        {How::frame, L"data:text/html,<p>x</p>", false, false},
        {How::newWindow, L"file:///C:/Windows/win.ini", false, false},
        // No application for it: the user is told, nothing is asked.
        {How::page, L"unknown:x", false, true},
        {How::page, L"nikdo://x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.uri));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        bool loaded = true, notice = false;
        std::size_t openedAtOnce = 0;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                if (c.how == How::page) loaded = view.navigate(c.uri);
                if (c.how == How::frame) loaded = view.navigateFrame(c.uri);
                if (c.how == How::newWindow) loaded = !view.openWindow(c.uri);
                openedAtOnce = desktop.opened.size();
            });
            // Handed on once the web view's handler has returned, from the loop.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                notice = windowTexts(fake.window()).find(L"nelze otevřít: v\u00A0počítači není aplikace") !=
                         std::wstring::npos;
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_FALSE(loaded);
        // Never from inside the web view's handler, which holds up the page's scripts.
        EXPECT_EQ(openedAtOnce, 0u);
        EXPECT_EQ(desktop.opened, c.opened ? std::vector<std::wstring>{c.uri} : std::vector<std::wstring>{});
        EXPECT_EQ(notice, c.notice);
    }
}

// Every address that leaves the window goes through one filter
// (desktopMayOpen): nothing a handler's command line could split or quote
// on reaches the desktop, whoever asks; the user hears that no application
// took a link. The context's openURL is for the browser only.
TEST(WebViewBackend, TheDesktopGetsOnlyWhatItMayOpen) {
    enum class How { page, newWindow, openURL };
    struct Case {
        How how;
        std::wstring uri;
        bool opened;
        bool notice;
    };
    const std::vector<Case> cases = {
        {How::page, L"mailto:obchod@example.cz", true, false},
        {How::page, L"mailto:obchod@example.cz\"&x", false, true},
        {How::page, L"tel:+420 123 456 789", false, true},
        {How::newWindow, L"https://example.org/cenik a", false, false},
        {How::openURL, L"https://crm.example.cz/stazeni", true, false},
        {How::openURL, L"https://crm.example.cz/sta zeni", false, false},
        {How::openURL, L"mailto:obchod@example.cz", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.uri));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        bool notice = false;
        options.onStartup = [&](shell::Context* context) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                if (c.how == How::page) view.navigate(c.uri);
                if (c.how == How::newWindow) view.openWindow(c.uri);
            });
            if (c.how == How::openURL) shell::openURL(context, narrow(c.uri));
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                notice = windowTexts(fake.window()).find(L"nelze otevřít: v\u00A0počítači není aplikace") !=
                         std::wstring::npos;
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(desktop.opened, c.opened ? std::vector<std::wstring>{c.uri} : std::vector<std::wstring>{});
        EXPECT_EQ(notice, c.notice);
    }
}

// A new window the page asks for by itself opens nothing, not even a
// question (see ANewWindowRequestOpensWhatTheRuleSays).
TEST(WebViewBackend, LinksStartedByThePageAskAndAFloodLeavesOneQuestion) {
    enum class How { page, frame };
    for (const How how : {How::page, How::frame}) {
        SCOPED_TRACE(static_cast<int>(how));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        int questions = 0, questionsAfter = 0;
        bool worksAfter = false;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // A timer of the page's, not the user: mail goes no further than a question.
                view.userInitiated = false;
                for (int i = 0; i < 60; ++i) {
                    const std::wstring uri = i % 2 ? L"zoommtg://example.cz/join?id=1" : L"mailto:obchod@example.cz";
                    if (how == How::page) view.navigate(uri);
                    if (how == How::frame) view.navigateFrame(uri);
                }
            });
            HWND dialog = nullptr;
            eventually([&] { return (dialog = linkQuestion()) != nullptr && answerable(dialog); });
            ASSERT_NE(dialog, nullptr);
            questions = static_cast<int>(linkQuestions().size());
            PostMessageW(dialog, WM_COMMAND, 101, 0);  // "Zrušit"
            eventually([&] { return !IsWindow(dialog); });
            // Nothing else was waiting behind it.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            questionsAfter = linkQuestion() ? 1 : 0;
            fake.onWindowThread([&] {
                fake.view().userInitiated = true;
                worksAfter = fake.view().navigate(L"https://crm.example.cz/prehled");
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(questionsAfter, 0);
        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_TRUE(worksAfter);
    }
}

TEST(WebViewBackend, OtherSchemesAreHandedOnOnlyWhenTheUserAgrees) {
    for (const bool agree : {true, false}) {
        SCOPED_TRACE(agree ? "Otevřít" : "Zrušit");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::size_t replies = 0;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            fake.post([&] { fake.view().navigate(L"zoommtg://example.cz/join?id=1"); });
            HWND dialog = nullptr;
            eventually([&] { return (dialog = linkQuestion()) != nullptr && answerable(dialog); });
            ASSERT_NE(dialog, nullptr);
            // Asked from the loop, the navigation cancelled before: the page's events go on.
            replies = pageEventsWhileAsked(fake);
            // The buttons in their order: "Otevřít", "Zrušit".
            PostMessageW(dialog, WM_COMMAND, agree ? 100 : 101, 0);
            eventually([&] { return !IsWindow(dialog); });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(desktop.opened,
                  agree ? std::vector<std::wstring>{L"zoommtg://example.cz/join?id=1"} : std::vector<std::wstring>{});
        EXPECT_EQ(replies, 1u);
        EXPECT_EQ(fake.view().reentered, 0);
    }
}

// One click on the service's page, which then asks 15 times each for mail,
// a download and a window: one of each goes; the mail beyond it asks, the
// downloads wait for one question and go no further when refused, the
// windows open nothing. A key in the page is a new action, with its own one
// of each.
TEST(WebViewBackend, OneUserActionBringsAboutOneOfEach) {
    enum class From { page, frames };
    for (const From from : {From::page, From::frames}) {
        SCOPED_TRACE(from == From::page ? "page" : "frames");
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::vector<std::wstring> questions;
        std::size_t mailAfterClick = 0, popUpsAfterClick = 0;
        int savedAfterClick = 0, cancelledAfterClick = 0;
        const auto burst = [&](int times) {
            fakes::WebView& view = fake.view();
            for (int i = 0; i < times; ++i) {
                if (from == From::page) view.navigate(L"mailto:obchod@example.cz");
                if (from == From::frames) view.navigateFrame(L"mailto:obchod@example.cz");
                view.download(L"C:\\nikde\\faktura.pdf");
                view.openWindow(L"https://crm.example.cz/faktura/7");
            }
        };
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // The click: every request from here on has its activation.
                view.navigate(L"https://crm.example.cz/prehled");
                burst(15);
            });
            // The link question, then the downloads' one; both refused.
            for (int i = 0; i < 2; ++i) {
                const HWND dialog = waitForDialog();
                if (!dialog) break;
                wchar_t title[128] = {};
                GetWindowTextW(dialog, title, 128);
                questions.emplace_back(title);
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                eventually([&] { return !IsWindow(dialog); });
            }
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.view().downloadsCancelled == 14; });
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                mailAfterClick = desktop.opened.size();
                popUpsAfterClick = fake.popUps();
                savedAfterClick = fake.view().downloadsSaved;
                cancelledAfterClick = fake.view().downloadsCancelled;
                // A key that reaches the window: the user again.
                fake.controller().press(VK_DOWN, false);
                burst(1);
            });
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 2 && desktop.opened.size() == 2; });
            // Done, or the close would ask about them first.
            fake.onWindowThread([&] { fake.view().finishDownloads(); });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_TRUE(questions[0].starts_with(linkQuestionStart)) << narrow(questions[0]);
        EXPECT_EQ(questions[1], L"Stáhnout více souborů?");
        EXPECT_EQ(mailAfterClick, 1u);
        EXPECT_EQ(savedAfterClick, 1);
        EXPECT_EQ(cancelledAfterClick, 14);
        EXPECT_EQ(popUpsAfterClick, 1u);
        EXPECT_EQ(desktop.opened, std::vector<std::wstring>(2, L"mailto:obchod@example.cz"));
        EXPECT_EQ(fake.view().downloadsSaved, 2);
        EXPECT_EQ(fake.popUps(), 2u);
        EXPECT_EQ(fake.view().runtimeWindows, 0);
    }
}

}  // namespace
}  // namespace webview_test
