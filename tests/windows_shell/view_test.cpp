// The Win32 backend against the fakes. The view's window: its web view set up before the first page, its place and
// size, the operations from other threads, the runtime that cannot start and the one that is old.

#include "backend_fixture.h"

namespace webview_test {
namespace {

TEST(WebViewBackend, SetsUpTheWebViewAndShowsTheWindowOnTheFirstNavigation) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool hiddenAtStart = false, shownAfter = false;
    std::vector<std::wstring> navigationsAtHook;
    const shell::Error err = runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            navigationsAtHook = fake.view().navigations;
            hiddenAtStart = !IsWindowVisible(fake.window());
            fake.view().navigate(fake.view().navigations.front());
            shownAfter = IsWindowVisible(fake.window());
        });
    });
    ASSERT_EQ(err, "");

    // The loader page is on its way before the program's hook runs.
    EXPECT_EQ(navigationsAtHook, std::vector<std::wstring>{L"http://brikolt.localhost/"});
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(shownAfter);

    for (const auto& [name, value] : fake.view().settings->values) EXPECT_FALSE(value) << name;
    ASSERT_EQ(fake.view().filters.size(), 1u);
    EXPECT_EQ(fake.view().filters[0].uri, L"http://brikolt.localhost/*");
    EXPECT_EQ(fake.view().filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EXPECT_EQ(fake.view().filters[0].sources, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    // The first page starts once the bindings' script is sure to run in it.
    ASSERT_FALSE(fake.view().scriptsAtNavigation.empty());
    EXPECT_EQ(fake.view().scriptsAtNavigation.front(), 1u);
    const COREWEBVIEW2_COLOR background = fake.controller().background;
    EXPECT_EQ((std::vector<int>{background.A, background.R, background.G, background.B}),
              (std::vector<int>{255, 251, 252, 254}));
    EXPECT_TRUE(fake.controller().visible);
    EXPECT_GT(fake.controller().bounds.right, 0);
    EXPECT_TRUE(fake.controller().closed);

    // The profile folder is the program's decision, taken as given.
    EXPECT_EQ(fake.profile, L"C:\\Users\\jana\\AppData\\Roaming\\brikolt.exe");

    // The bindings' script guards itself to our origin.
    ASSERT_EQ(fake.view().scripts.size(), 1u);
    EXPECT_NE(fake.view().scripts[0].find(L"location.origin !== \"http://brikolt.localhost\""), std::wstring::npos);
}

// The web view is made while its window is hidden; shown, the window tells
// it again that it is visible, with its bounds, or it would stay blank and
// deaf to clicks. Minimised, its page is hidden, and back when restored.
TEST(WebViewBackend, TheWebViewDrawsOnceShownAndHidesWhileMinimised) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool drawingBefore = true, drawingShown = false, boundsShown = false;
    std::vector<BOOL> visible;
    bool drawingRestored = false, boundsRestored = false;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            drawingBefore = fake.controller().drawing;
            fake.view().navigate(fake.view().navigations.front());
            drawingShown = fake.controller().drawing;
            boundsShown = fake.controller().boundsWhileDrawing;
            for (const int show : {SW_MINIMIZE, SW_RESTORE, SW_MINIMIZE, SW_MAXIMIZE}) {
                ShowWindow(fake.window(), show);
                visible.push_back(fake.controller().visible);
            }
            ShowWindow(fake.window(), SW_RESTORE);
            drawingRestored = fake.controller().drawing;
            boundsRestored = fake.controller().boundsWhileDrawing;
        });
    });
    EXPECT_FALSE(drawingBefore);
    EXPECT_TRUE(drawingShown);
    EXPECT_TRUE(boundsShown);
    EXPECT_EQ(visible, (std::vector<BOOL>{FALSE, TRUE, FALSE, TRUE}));
    EXPECT_TRUE(drawingRestored);
    EXPECT_TRUE(boundsRestored);
}

TEST(WebViewBackend, PlacesTheWindowByDpiInTheWorkArea) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    RECT frame{}, work{};
    UINT dpi = 0;
    POINT minimum{};
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            GetWindowRect(fake.window(), &frame);
            dpi = GetDpiForWindow(fake.window());
            MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
            GetMonitorInfoW(MonitorFromWindow(fake.window(), MONITOR_DEFAULTTONEAREST), &monitor);
            work = monitor.rcWork;
            MINMAXINFO limits{};
            SendMessageW(fake.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            minimum = limits.ptMinTrackSize;
        });
    });
    ASSERT_GT(dpi, 0u);
    // Frame and menu bar included, never larger than the work area.
    const int width = std::min(MulDiv(1320, static_cast<int>(dpi), 96), static_cast<int>(work.right - work.left));
    const int height = std::min(MulDiv(860, static_cast<int>(dpi), 96), static_cast<int>(work.bottom - work.top));
    EXPECT_EQ(frame.right - frame.left, width);
    EXPECT_EQ(frame.bottom - frame.top, height);
    EXPECT_EQ(frame.left, work.left + std::max(0L, (work.right - work.left - width) / 2));
    EXPECT_EQ(frame.top, work.top + std::max(0L, (work.bottom - work.top - height) / 2));
    EXPECT_EQ(minimum.x, MulDiv(960, static_cast<int>(dpi), 96));
    EXPECT_EQ(minimum.y, MulDiv(620, static_cast<int>(dpi), 96));
}

TEST(WebViewBackend, OperationsFromOtherThreadsRunOnTheWindowsThread) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool zoomedBeforeLoad = true, zoomed = false, restored = true;
    shell::Context* kept = nullptr;
    options.onStartup = [&](shell::Context* context) {
        kept = context;
        shell::toggleMaximise(context);  // before the first page: nothing
        fake.onWindowThread([&] { zoomedBeforeLoad = IsZoomed(fake.window()); });
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        shell::toggleMaximise(context);
        fake.onWindowThread([&] { zoomed = IsZoomed(fake.window()); });
        shell::toggleMaximise(context);
        fake.onWindowThread([&] { restored = IsZoomed(fake.window()); });
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    EXPECT_FALSE(zoomedBeforeLoad);
    EXPECT_TRUE(zoomed);
    EXPECT_FALSE(restored);
    // Nobody is left to answer once the window has gone.
    EXPECT_EQ(shell::messageDialog(kept, {.title = "x"}).err, "window closed");
}

TEST(WebViewBackend, AnOpenDialogClosesWithTheWindow) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::promise<shell::DialogAnswer> answered;
    options.onStartup = [&](shell::Context* context) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        // The window closes while the question waits for its answer.
        std::thread([&fake] {
            std::this_thread::sleep_for(1500ms);
            fake.close();
        }).detach();
        answered.set_value(shell::messageDialog(context, {.kind = shell::DialogKind::Question,
                                                          .title = "Nová verze",
                                                          .message = "Otevřít stránku ke stažení?",
                                                          .buttons = {"Stáhnout", "Později"},
                                                          .defaultButton = "Stáhnout",
                                                          .cancelButton = "Později"}));
    };
    std::future<shell::DialogAnswer> answer = answered.get_future();
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    // Closed without a choice: the cancel button's answer.
    const shell::DialogAnswer closed = answer.get();
    EXPECT_EQ(closed.answer, "Později");
    EXPECT_EQ(closed.err, "");
}

TEST(WebViewBackend, ARuntimeThatCannotStartEndsTheRunWithAnError) {
    Counts counts;
    shell::Options options = testOptions(counts);
    shell::win32::WebViewRuntime broken;
    broken.createEnvironment = [](const std::wstring&,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    };
    bool hookRan = false;
    options.onStartup = [&](shell::Context*) { hookRan = true; };
    const shell::Error err = shell::win32::runWindow(options, broken);
    EXPECT_EQ(err, "WebView2 nelze spustit (0x80070002)");
    EXPECT_FALSE(hookRan);
}

// Another logon session of the same user holds the profile: the runtime
// answers "the requested resource is in use", where the environment or the
// controller is made
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/3626,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/1855); the run
// ends saying so in words, any other failure with its code.
TEST(WebViewBackend, AProfileHeldByAnotherSessionEndsTheRunSayingSo) {
    struct Case {
        const char* name;
        HRESULT environment, controller;
        std::string error;
    };
    const HRESULT busy = HRESULT_FROM_WIN32(ERROR_BUSY);
    const std::vector<Case> cases = {
        {"environment", busy, S_OK, shell::texts::profileInAnotherSession},
        {"controller", S_OK, busy, shell::texts::profileInAnotherSession},
        {"another failure", S_OK, E_FAIL, "WebView2 nelze vytvořit (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        fake.environmentResult = c.environment;
        fake.environment->controllerResult = c.controller;
        bool hookRan = false;
        options.onStartup = [&](shell::Context*) { hookRan = true; };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), c.error);
        EXPECT_FALSE(hookRan);
    }
}

TEST(WebViewBackend, ClosingWhileTheWebViewIsCreatedIsTheUsersClose) {
    for (const bool duringController : {false, true}) {
        SCOPED_TRACE(duringController ? "controller" : "environment");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        bool hookRan = false;
        options.onStartup = [&](shell::Context*) { hookRan = true; };
        const auto closeNow = [] { PostMessageW(FindWindowW(L"BrikoltShellWindow", nullptr), WM_CLOSE, 0, 0); };
        if (duringController) {
            fake.environment->onCreateController = closeNow;
        } else {
            fake.onCreateEnvironment = closeNow;
        }
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        EXPECT_FALSE(hookRan);
        EXPECT_TRUE(fake.view().navigations.empty());
    }
}

TEST(WebViewBackend, AClosedWebViewRaisesNothingAndRefusesCalls) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
    });
    ASSERT_TRUE(fake.controller().closed);
    EXPECT_FALSE(fake.view().navigate(L"https://crm.example.cz/"));
    EXPECT_EQ(fake.view().Reload(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(fake.view().request(L"http://brikolt.localhost/")->response(), nullptr);
}

// The oldest runtime the program accepts knows none of the newer interfaces:
// the window still opens, with the older filter and what else it has.
TEST(WebViewBackend, TheOldestAcceptedRuntimeDegradesQuietly) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake(fakes::Profile::runtime122);
    bool shown = false;
    int ownStatus = 0;
    std::wstring download;
    const shell::Error err = runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            shown = IsWindowVisible(fake.window());
            ownStatus = view.request(L"http://brikolt.localhost/")->response()->status;
            download = view.download(L"C:\\nikde\\soubor.pdf");
            view.finishDownloads();  // or the close would ask about it first
        });
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(shown);
    EXPECT_EQ(ownStatus, 200);
    // Frames of other origins and workers are covered from this runtime on.
    ASSERT_EQ(fake.view().filters.size(), 1u);
    EXPECT_EQ(fake.view().filters[0].sources, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    EXPECT_EQ(download, L"C:\\nikde\\soubor.pdf");
}

TEST(WebViewBackend, AFailedFirstPageStillShowsTheWindow) {
    Counts counts;
    shell::Options options = testOptions(counts);
    // No loader page: the first page is answered 404.
    options.assets.files = {};
    fakes::Runtime fake;
    bool shown = false;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            shown = IsWindowVisible(fake.window());
        });
    });
    EXPECT_TRUE(shown);
}

TEST(WebViewBackend, WindowPlacementFitsTheWorkArea) {
    struct Case {
        RECT work;
        SIZE wanted, minimum;
        RECT frame;
        SIZE minimumKept;
    };
    const std::vector<Case> cases = {
        // Fits: kept, centred.
        {{0, 0, 1920, 1040}, {1320, 860}, {960, 620}, {300, 90, 1620, 950}, {960, 620}},
        // 125 % on a 1920 x 1080 screen: as high as the work area.
        {{0, 0, 1920, 1030}, {1650, 1075}, {1200, 775}, {135, 0, 1785, 1030}, {1200, 775}},
        // A 1366 x 768 laptop at 100 %.
        {{0, 0, 1366, 728}, {1320, 860}, {960, 620}, {23, 0, 1343, 728}, {960, 620}},
        // Even the minimum does not fit: the work area wins.
        {{0, 0, 800, 560}, {1320, 860}, {960, 620}, {0, 0, 800, 560}, {800, 560}},
        // A second monitor left of the first, the taskbar at its top.
        {{-1280, 40, 0, 1024}, {1320, 860}, {960, 620}, {-1280, 102, 0, 962}, {960, 620}},
        // No size given: three quarters of the work area.
        {{0, 0, 1600, 900}, {0, 0}, {0, 0}, {200, 112, 1400, 787}, {0, 0}},
    };
    for (const Case& c : cases) {
        const RECT frame = shell::win32::placeInWorkArea(c.work, c.wanted);
        EXPECT_EQ((std::vector<LONG>{frame.left, frame.top, frame.right, frame.bottom}),
                  (std::vector<LONG>{c.frame.left, c.frame.top, c.frame.right, c.frame.bottom}));
        const SIZE minimum = shell::win32::minimumInWorkArea(c.work, c.minimum);
        EXPECT_EQ(minimum.cx, c.minimumKept.cx);
        EXPECT_EQ(minimum.cy, c.minimumKept.cy);
    }
}

// A handler goes with what it serves: the window's with the window, a
// download's when it ends, a notification's when another takes its place.
// Each is taken back with remove_ before its web view closes.
TEST(WebViewBackend, HandlersAreTakenBackWithWhatTheyServe) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    std::size_t whileDownloading = 0, afterDownload = 1;
    bool earlierKept = true, latestKept = false;
    ComPtr<fakes::DownloadOperation> operation;
    fakes::RetrySignals signals;
    runWithOwnTimer(fake, signals, options, [&](shell::Context*) {
        requestAndWait(fake, L"about:blank", {.hasSize = true, .width = 400, .height = 300});
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler; });
        fake.onWindowThread([&] {
            fakes::WebView& popUp = fake.popUp(0);
            popUp.navigateToDownload(L"https://crm.example.cz/faktura/7.pdf", L"C:\\Users\\jana\\Downloads\\7.pdf");
            operation = popUp.lastDownload->operation;
            whileDownloading = operation->listeners();
            operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
            afterDownload = operation->listeners();
        });
        eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
        fake.onWindowThread([&] {
            const auto earlier = fake.view().notify(L"Nová objednávka", L"Objednávka 12 čeká na schválení");
            const auto latest = fake.view().notify(L"Připomínka", L"Porada v 10:00");
            earlierKept = bool(earlier->closeRequested.handler);
            latestKept = bool(latest->closeRequested.handler);
        });
    });
    EXPECT_EQ(whileDownloading, 1u);
    EXPECT_EQ(afterDownload, 0u);
    EXPECT_FALSE(earlierKept);
    EXPECT_TRUE(latestKept);
    EXPECT_TRUE(fake.popUpController(0).closed);
    EXPECT_EQ(fake.popUp(0).handlersAtClose, 0);
    EXPECT_TRUE(fake.controller().closed);
    EXPECT_EQ(fake.view().handlersAtClose, 0);
}

}  // namespace
}  // namespace webview_test
