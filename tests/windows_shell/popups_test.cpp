// The Win32 backend against the fakes. Pop-ups: windows of our own for a page's request for a new window.

#include "backend_fixture.h"

namespace webview_test {
namespace {

TEST(WebViewBackend, ANewWindowRequestOpensWhatTheRuleSays) {
    enum class Opens { ours, browser, nothing };
    struct Case {
        const char* name;
        std::wstring uri;
        bool user;
        fakes::Features features;
        Opens opens;
        std::vector<std::wstring> toDesktop;
    };
    const fakes::Features popUp{.hasSize = true, .width = 500, .height = 600};
    const std::vector<Case> cases = {
        {"the service's page", L"https://crm.example.cz/faktura/7", true, {}, Opens::ours, {}},
        {"a link to another site",
         L"https://example.org/clanek",
         true,
         {},
         Opens::browser,
         {L"https://example.org/clanek"}},
        {"a script's sign-in pop-up", L"https://login.example.org/", true, popUp, Opens::ours, {}},
        {"a blank window to write into", L"about:blank", true, popUp, Opens::ours, {}},
        {"mail", L"mailto:obchod@example.cz", true, {}, Opens::nothing, {L"mailto:obchod@example.cz"}},
        {"no gesture", L"https://crm.example.cz/reklama", false, popUp, Opens::nothing, {}},
        {"mail without a gesture", L"mailto:obchod@example.cz", false, {}, Opens::nothing, {}},
        {"a local file", L"file:///C:/Windows/win.ini", true, {}, Opens::nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        ComPtr<fakes::NewWindowArgs> args;
        bool readInHandler = true, loaded = false, shown = false, menu = true;
        std::vector<std::wstring> popUpPages;
        options.onStartup = [&](shell::Context*) {
            args = requestAndWait(fake, c.uri, c.features, c.user, &readInHandler);
            if (c.opens == Opens::ours) {
                eventuallyOnWindow(fake, [&] {
                    return fake.popUps() == 1 && (c.uri == L"about:blank" || fake.popUp(0).lastNavigationId > 0);
                });
            }
            eventually([&] { return desktop.opened.size() >= c.toDesktop.size(); });
            fake.onWindowThread([&] {
                if (fake.popUps() == 0) return;
                popUpPages = fake.popUp(0).navigations;
                loaded = fake.popUp(0).source == c.uri;
                shown = IsWindowVisible(fake.popUpWindow(0)) != FALSE;
                menu = GetMenu(fake.popUpWindow(0)) != nullptr;
            });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        ASSERT_TRUE(args);
        // Whatever the rule says, the runtime never opens a window of its own.
        EXPECT_TRUE(args->handled);
        EXPECT_TRUE(args->answered());
        EXPECT_EQ(fake.view().runtimeWindows, 0);
        EXPECT_EQ(desktop.opened, c.toDesktop);
        EXPECT_EQ(fake.popUps(), c.opens == Opens::ours ? 1u : 0u);
        EXPECT_EQ(static_cast<bool>(args->newWindow), c.opens == Opens::ours);
        if (c.opens != Opens::ours) continue;
        // The opener's scripts waited past the handler, until the new web view was set.
        EXPECT_FALSE(readInHandler);
        EXPECT_TRUE(args->readyWhenSet);
        // The page goes where it asked, by the runtime's navigation, not ours.
        EXPECT_TRUE(popUpPages.empty());
        if (c.uri != L"about:blank") {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(shown);
        }
        EXPECT_FALSE(menu);
        EXPECT_EQ(fake.popUp(0).filters.size(), 1u);
    }
}

TEST(WebViewBackend, APopUpTakesItsSizeTitleAndCloseFromThePage) {
    struct Case {
        const char* name;
        fakes::Features features;
    };
    const std::vector<Case> cases = {{"size asked", {.hasSize = true, .width = 480, .height = 360}},
                                     {"nothing asked", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        RECT mainFrame{}, frame{}, expected{};
        std::wstring title, emptyTitle;
        bool mainKept = false;
        runWith(fake, options, [&](shell::Context*) {
            requestAndWait(fake, L"https://crm.example.cz/faktura/7", c.features);
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            fake.onWindowThread([&] {
                const HWND window = fake.popUpWindow(0);
                GetWindowRect(fake.window(), &mainFrame);
                GetWindowRect(window, &frame);
                const UINT dpi = GetDpiForWindow(window);
                RECT asked{0, 0, MulDiv(static_cast<int>(c.features.width), static_cast<int>(dpi), 96),
                           MulDiv(static_cast<int>(c.features.height), static_cast<int>(dpi), 96)};
                AdjustWindowRectExForDpi(&asked, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
                expected = c.features.hasSize ? asked : mainFrame;
                fake.popUp(0).setTitle(L"Faktura 7");
                wchar_t text[64] = {};
                GetWindowTextW(window, text, 64);
                title = text;
                fake.popUp(0).setTitle(L"");
                GetWindowTextW(window, text, 64);
                emptyTitle = text;
                fake.popUp(0).closeWindow();
            });
            eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
            fake.onWindowThread([&] { mainKept = IsWindow(fake.window()) && !fake.view().closed; });
        });
        EXPECT_EQ(frame.right - frame.left, expected.right - expected.left);
        EXPECT_EQ(frame.bottom - frame.top, expected.bottom - expected.top);
        // Over its opener.
        EXPECT_LE(std::abs((frame.left + frame.right) - (mainFrame.left + mainFrame.right)), 2);
        EXPECT_LE(std::abs((frame.top + frame.bottom) - (mainFrame.top + mainFrame.bottom)), 2);
        EXPECT_EQ(title, L"Faktura 7");
        EXPECT_EQ(emptyTitle, L"Brikolt");
        EXPECT_TRUE(fake.popUpController(0).closed);
        EXPECT_TRUE(mainKept);
    }
}

TEST(WebViewBackend, ADroppedFileOrAWindowThatCannotBeMadeOpensNothing) {
    struct Case {
        const char* name;
        bool drop;
        HRESULT creation;
    };
    const std::vector<Case> cases = {{"a file dropped outside a drop zone", true, S_OK},
                                     {"the web view cannot be made", false, E_OUTOFMEMORY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        ComPtr<fakes::NewWindowArgs> args;
        std::wstring pageBefore, pageAfter;
        std::size_t navigationsBefore = 0, navigationsAfter = 0, windowsLeft = 0;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                view.navigate(L"https://crm.example.cz/doklady");
                pageBefore = view.source;
                navigationsBefore = view.lastNavigationId;
                fake.environment->controllerResult = c.creation;
                args = c.drop ? view.dropFile(L"file:///C:/Users/jana/Documents/faktura.pdf")
                              : view.requestWindow(L"https://crm.example.cz/faktura/7");
            });
            eventuallyOnWindow(fake, [&] { return args->answered(); });
            fake.onWindowThread([&] {
                pageAfter = fake.view().source;
                navigationsAfter = fake.view().lastNavigationId;
                for (std::size_t i = 0; i < fake.popUps(); ++i) windowsLeft += IsWindow(fake.popUpWindow(i)) ? 1 : 0;
                fake.environment->controllerResult = S_OK;
            });
        });
        ASSERT_TRUE(args);
        EXPECT_TRUE(args->handled);
        EXPECT_FALSE(args->newWindow);
        EXPECT_EQ(fake.view().runtimeWindows, 0);
        EXPECT_EQ(windowsLeft, 0u);
        // The page stays as it was.
        EXPECT_EQ(pageAfter, pageBefore);
        EXPECT_EQ(navigationsAfter, navigationsBefore);
    }
}

}  // namespace
}  // namespace webview_test
