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

// The runtime says per request whether the user asked, and a window the
// page opens uses the page's activation up: each click opens its window,
// however quick the next, and a click opens one however many the page asks for.
TEST(WebViewBackend, EachGestureOpensOneWindow) {
    struct Case {
        const char* name;
        const char* steps;  // c = the user clicks, w = the page asks for a window, l = for the browser
        std::size_t popUps, toBrowser;
    };
    const std::vector<Case> cases = {
        {"two orders Ctrl+clicked", "cwcw", 2, 0},     {"three links clicked quickly", "cwcwcw", 3, 0},
        {"one click, two windows asked", "cww", 1, 0}, {"a window, then a link to another site", "cwcl", 1, 1},
        {"two links to other sites", "clcl", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::vector<ComPtr<fakes::NewWindowArgs>> asked;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                int n = 0;
                for (const char step : std::string(c.steps)) {
                    if (step == 'c') view.click();
                    if (step == 'w')
                        asked.push_back(
                            view.requestWindow(L"https://crm.example.cz/objednavka/" + std::to_wstring(++n)));
                    if (step == 'l')
                        asked.push_back(view.requestWindow(L"https://example.org/clanek/" + std::to_wstring(++n)));
                }
            });
            eventuallyOnWindow(fake, [&] {
                return std::all_of(asked.begin(), asked.end(), [](const auto& a) { return a->answered(); }) &&
                       fake.popUps() >= c.popUps;
            });
            eventually([&] { return desktop.opened.size() >= c.toBrowser; });
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(fake.popUps(), c.popUps);
        EXPECT_EQ(desktop.opened.size(), c.toBrowser);
        EXPECT_EQ(fake.view().runtimeWindows, 0);
    }
}

// A pop-up shows on its first content, whether or not the runtime reports
// the initial about:blank, and draws once shown though it was made hidden;
// one that turns out a download never shows, and a blank one its opener
// writes into, which raises nothing, shows once its moment is up.
TEST(WebViewBackend, APopUpShowsOnItsFirstContentWhicheverWayItStarts) {
    using fakes::PopUpStart;
    enum class Then { nothing, write, download };
    struct Case {
        const char* name;
        PopUpStart start;
        std::wstring uri;
        bool isDownload;  // the address's answer is a file
        Then then;        // what the opener does with a blank one
        bool timerDue;    // the last resort's moment comes
        bool shown;
    };
    const std::wstring page = L"https://crm.example.cz/faktura/7", file = L"https://crm.example.cz/faktura/7.pdf";
    const std::vector<Case> cases = {
        {"a page, quiet start", PopUpStart::quiet, page, false, Then::nothing, false, true},
        {"a page after a blank that completes", PopUpStart::blankCompletes, page, false, Then::nothing, false, true},
        {"a page after a blank that fails", PopUpStart::blankFails, page, false, Then::nothing, false, true},
        {"a download, quiet start", PopUpStart::quiet, file, true, Then::nothing, true, false},
        {"a download after a blank that completes", PopUpStart::blankCompletes, file, true, Then::nothing, true, false},
        {"a download after a blank that fails", PopUpStart::blankFails, file, true, Then::nothing, true, false},
        {"a print view written into, quiet", PopUpStart::quiet, L"about:blank", false, Then::write, true, true},
        {"a print view written into, blank completes", PopUpStart::blankCompletes, L"about:blank", false, Then::write,
         false, true},
        {"a blank one sent to a download", PopUpStart::quiet, L"about:blank", false, Then::download, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        fakes::RetrySignals signals;
        bool shown = !c.shown, drawing = false, boundsAfter = false;
        std::size_t filtersFirst = 0;
        int openerDialogs = 0;
        options.onStartup = [&](shell::Context*) {
            const UINT64 navigations = (c.start == PopUpStart::quiet ? 0 : 1) + (c.uri == L"about:blank" ? 0 : 1);
            fake.onWindowThread([&] {
                fake.view().popUpsStart = c.start;
                if (c.isDownload)
                    fake.view().popUpGoes = [](fakes::WebView& popUp, const std::wstring& uri) {
                        popUp.navigateToDownload(uri, L"C:\\Users\\jana\\Downloads\\7.pdf");
                    };
            });
            requestAndWait(fake, c.uri, {.hasSize = true, .width = 400, .height = 300});
            eventuallyOnWindow(fake, [&] {
                return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler &&
                       fake.popUp(0).lastNavigationId == navigations;
            });
            fake.onWindowThread([&] {
                fakes::WebView& popUp = fake.popUp(0);
                if (c.then == Then::write) popUp.writeDocument("<p>Faktura 7</p><script>print()</script>");
                if (c.then == Then::download) popUp.navigateToDownload(file, L"C:\\Users\\jana\\Downloads\\7.pdf");
            });
            if (c.timerDue) fake.onWindowThread([&] { signals.fire(); });
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                shown = IsWindowVisible(fake.popUpWindow(0)) != FALSE;
                drawing = fake.popUpController(0).drawing;
                boundsAfter = fake.popUpController(0).boundsWhileDrawing;
                filtersFirst = fake.popUp(0).filtersAtFirstNavigation;
                openerDialogs = fake.view().downloadDialogs;
            });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), shell::win32::systemDesktop(), signals.signals()),
                  "");
        // The last resort was armed as the pop-up was made.
        EXPECT_EQ(signals.delays(), std::vector<std::chrono::seconds>{1s});
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(drawing, c.shown);
        EXPECT_EQ(boundsAfter, c.shown);
        // Our origin's filter was in place as the first navigation started.
        EXPECT_EQ(filtersFirst, 1u);
        EXPECT_EQ(openerDialogs, c.isDownload || c.then == Then::download ? 1 : 0);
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

// The size a page asks for is its content's: a pop-up of another site gets
// the host bar above the page, and its window grows by it.
TEST(WebViewBackend, APopUpsPageGetsTheSizeItAskedForUnderOurBars) {
    struct Case {
        const char* name;
        std::wstring uri;
        bool bar;
    };
    const std::vector<Case> cases = {{"the service's page", L"https://crm.example.cz/faktura/7", false},
                                     {"a sign-in of another site", L"https://login.example.org/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        RECT page{}, client{};
        int width = 0, height = 0;
        runWith(fake, options, [&](shell::Context*) {
            requestAndWait(fake, c.uri, {.hasSize = true, .width = 480, .height = 360});
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            fake.onWindowThread([&] {
                const UINT dpi = GetDpiForWindow(fake.popUpWindow(0));
                width = MulDiv(480, static_cast<int>(dpi), 96);
                height = MulDiv(360, static_cast<int>(dpi), 96);
                page = fake.popUpController(0).bounds;
                GetClientRect(fake.popUpWindow(0), &client);
            });
        });
        EXPECT_EQ(page.right - page.left, width);
        EXPECT_EQ(page.bottom - page.top, height);
        // The bar, when shown, takes room of its own above the page.
        EXPECT_EQ(page.top > 0, c.bar);
        EXPECT_EQ(client.bottom - client.top, height + page.top);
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

// A blank window is the page of the frame that asked for it, whatever is
// written into it: the runtime names that frame with the request.
TEST(WebViewBackend, ABlankPopUpIsThePageOfTheFrameThatAskedForIt) {
    const std::wstring service = L"https://crm.example.cz/prehled";
    const std::wstring site = L"https://login.example.com/platba";
    const std::wstring bar = L"Jiný web: login.example.com";
    struct Case {
        const char* name;
        std::wstring top;    // the opener's page
        std::wstring frame;  // the frame that asks; empty: the top page itself
        bool barShown;
    };
    const std::vector<Case> cases = {
        {"a foreign page", site, L"", true},
        {"a foreign frame in the service's page", service, site, true},
        {"the service's page", service, L"", false},
        {"the service's frame in a foreign page", site, L"https://crm.example.cz/ramec", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::wstring texts;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                view.navigate(c.top);
                view.requestingFrame = c.frame;
                view.requestWindow(L"about:blank", {.hasSize = true, .width = 800, .height = 600});
            });
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler; });
            fake.onWindowThread([&] {
                // The window's first page, written by its opener.
                fake.popUp(0).navigate(L"about:blank");
                fake.popUp(0).setTitle(L"Brikolt");
                texts = windowTexts(fake.popUpWindow(0));
                // Closed from pages that let go when asked: a blank one is not asked at all.
                fake.popUp(0).navigate(service);
                fake.view().navigate(service);
            });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(texts.find(L"Jiný web") != std::wstring::npos, c.barShown) << narrow(texts);
        if (c.barShown) {
            EXPECT_NE(texts.find(bar + L"\n"), std::wstring::npos) << narrow(texts);
            // A blank page has no address a browser could open.
            EXPECT_EQ(texts.find(L"Otevřít v prohlížeči"), std::wstring::npos) << narrow(texts);
        }
    }
}

// One click's download and hand-off are counted across the window and the
// pop-ups it opens: the pop-up's own first request (IsUserInitiated, as the
// click's activation carries over to it) is not a new action. No script of
// ours runs in a page, so none lends it the user's activation, which the
// runtime would otherwise report for what the page asks meanwhile
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/3255).
TEST(WebViewBackend, APopUpCountsWithTheClickThatOpenedIt) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    FakeDesktop desktop;
    std::wstring question;
    int popUpSaved = -1, popUpCancelled = -1, openerSaved = -1, scripts = -1;
    std::size_t mailsAfterFlood = 0, linkQuestions = 0;
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            // The click: a hidden frame's download, then a window for the same file.
            view.navigate(L"https://crm.example.cz/prehled");
            view.download(L"C:\\nikde\\export.csv");
            view.openWindow(L"https://crm.example.cz/stahovani/export.csv");
        });
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler; });
        fake.onWindowThread([&] {
            fake.popUp(0).navigateToDownload(L"https://crm.example.cz/stahovani/export.csv",
                                             L"C:\\nikde\\export (1).csv");
        });
        const HWND dialog = waitForDialog();
        if (dialog) {
            wchar_t title[128] = {};
            GetWindowTextW(dialog, title, 128);
            question = title;
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            eventually([&] { return !IsWindow(dialog); });
        }
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 0 || fake.popUp(0).downloadsCancelled == 1; });
        fake.onWindowThread([&] {
            popUpSaved = fake.popUp(0).downloadsSaved;
            popUpCancelled = fake.popUp(0).downloadsCancelled;
            openerSaved = fake.view().downloadsSaved;
            // A new click: fifteen window.open() of a mail address hand off once.
            fake.controller().press(VK_DOWN, false);
            for (int i = 0; i < 15; ++i) fake.view().openWindow(L"mailto:obchod@example.cz");
        });
        const HWND asked = waitForDialog();
        fake.onWindowThread([&] { mailsAfterFlood = desktop.opened.size(); });
        if (asked) {
            ++linkQuestions;
            PostMessageW(asked, WM_CLOSE, 0, 0);
            eventually([&] { return !IsWindow(asked); });
        }
        fake.onWindowThread([&] { scripts = fake.view().executedScripts + fake.popUp(0).executedScripts; });
        fake.close();
    };
    ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
    // Downloads are the runtime's to hold back (its multiple-downloads
    // request, per page): the pop-up's page is one of its own, and the window
    // asks nothing of its own for it.
    EXPECT_EQ(question, L"");
    EXPECT_EQ(openerSaved, 1);
    EXPECT_EQ(popUpSaved + popUpCancelled, 1);
    EXPECT_EQ(mailsAfterFlood, 1u);
    EXPECT_LE(linkQuestions, 1u);
    EXPECT_EQ(desktop.opened, std::vector<std::wstring>{L"mailto:obchod@example.cz"});
    EXPECT_EQ(scripts, 0);
}

}  // namespace
}  // namespace webview_test
