// The Win32 backend against the fakes. Downloads: never over an existing file, more than one per action only when the
// user agrees, and a pop-up that is only a download.

#include "backend_fixture.h"

namespace webview_test {
namespace {

TEST(WebViewBackend, NewWindowsStayOutOfTheViewAndDownloadsNeverOverwrite) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brikolt-download-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / L"faktura.pdf") << "old";
    std::ofstream(folder / L"faktura (1).pdf") << "old";
    BOOL handled = FALSE;
    std::wstring taken, fresh;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            // Not http(s): kept out of the view and not handed to the system either.
            handled = view.openWindow(L"file:///C:/windows/system32/calc.exe");
            taken = view.download((folder / L"faktura.pdf").wstring());
            // Another action of the user's: the page's second download asks nothing.
            fake.controller().press(VK_DOWN, false);
            fresh = view.download((folder / L"nová.pdf").wstring());
            view.finishDownloads();  // or the close would ask about them first
        });
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(taken, (folder / L"faktura (2).pdf").wstring());
    EXPECT_EQ(fresh, (folder / L"nová.pdf").wstring());
    std::filesystem::remove_all(folder);
}

// The runtime asks when a page starts downloads in quick succession by
// itself; the user answers after the handler has returned.
TEST(WebViewBackend, SeveralDownloadsAPageStartsByItselfWaitForTheUser) {
    struct Case {
        const char* name;
        int button;  // 100 "Povolit", 101 "Zakázat", 0 the close box
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const std::vector<Case> cases = {
        {"Povolit", 100, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"Zakázat", 101, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"close box", 0, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::wstring title, shown;
        std::size_t replies = 0;
        std::atomic<bool> decidedWhileAsked{false};
        COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
        BOOL saved = TRUE;
        bool decided = false;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            std::promise<void> answered;
            std::future<void> answer = answered.get_future();
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            fake.post([&] {
                fake.view().askPermission(L"https://crm.example.cz/",
                                          COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                                          [&](const fakes::PermissionArgs& a) {
                                              state = a.state;
                                              saved = a.savesInProfile;
                                              answered.set_value();
                                          });
            });
            if (const HWND dialog = waitForDialog()) {
                decidedWhileAsked = answer.wait_for(0s) == std::future_status::ready;
                wchar_t text[128] = {};
                GetWindowTextW(dialog, text, 128);
                title = text;
                shown = windowTexts(dialog);
                replies = pageEventsWhileAsked(fake);
                PostMessageW(dialog, c.button ? WM_COMMAND : WM_CLOSE, static_cast<WPARAM>(c.button), 0);
                decided = answer.wait_for(10s) == std::future_status::ready;
            }
            fake.close();
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        EXPECT_EQ(title, L"Stáhnout více souborů?");
        EXPECT_NE(shown.find(L"crm.example.cz"), std::wstring::npos) << narrow(shown);
        for (const wchar_t* label : {L"Povolit", L"Zakázat"})
            EXPECT_NE(shown.find(label), std::wstring::npos) << narrow(shown);
        EXPECT_FALSE(decidedWhileAsked);
        ASSERT_TRUE(decided);
        EXPECT_EQ(state, c.state);
        // Asked again next time, not kept in the profile.
        EXPECT_FALSE(saved);
        EXPECT_EQ(replies, 1u);
        EXPECT_EQ(fake.view().reentered, 0);
    }
}

// The page's clicks never reach the window and its downloads tell no
// gesture: the runtime's own throttle decides what is the page's by itself.
// A single-page application's exports, each from a click, go without a
// word; a page's own burst asks once, the answer holds for the page, and a
// refusal never stops what the user clicks.
TEST(WebViewBackend, DownloadsAskOnlyWhenTheRuntimeHoldsThemBack) {
    struct Case {
        const char* name;
        const char* steps;  // c = the user clicks an export, s = the page downloads by itself
        int button;         // the question's answer: 100 "Povolit", 101 "Zakázat", 0 none asked
        int questions, saved, cancelled;
    };
    const std::vector<Case> cases = {
        {"exports clicked one after another", "cccc", 0, 0, 4, 0},
        {"a burst of the page's, allowed", "ssss", 100, 1, 4, 0},
        {"a burst of the page's, refused", "ssss", 101, 1, 1, 3},
        {"refused, then exports clicked", "sssccs", 101, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        int questions = 0;
        bool asked = false;
        runWith(fake, options, [&](shell::Context*) {
            const std::string steps = c.steps;
            const auto play = [&](std::size_t from, std::size_t to) {
                fake.onWindowThread([&] {
                    fakes::WebView& view = fake.view();
                    if (view.lastNavigationId == 0) view.navigate(view.navigations.front());
                    for (std::size_t i = from; i < to; ++i) {
                        if (steps[i] == 'c') view.click();
                        view.download(L"C:\\nikde\\export-" + std::to_wstring(i) + L".csv");
                    }
                });
            };
            // The page's burst first; what follows its question comes after the answer.
            const std::size_t burst = steps.find('c', 1) == std::string::npos ? steps.size() : steps.find('c', 1);
            play(0, burst);
            if (c.button) {
                const HWND dialog = waitForDialog();
                if (dialog) {
                    ++questions;
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
                    eventually([&] { return !IsWindow(dialog); });
                }
            }
            eventuallyOnWindow(fake, [&] {
                return fake.view().downloadsSaved + fake.view().downloadsCancelled == static_cast<int>(burst);
            });
            play(burst, steps.size());
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            asked = FindWindowW(L"#32770", nullptr) != nullptr;
            if (const HWND late = FindWindowW(L"#32770", nullptr)) PostMessageW(late, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(questions, c.questions);
        EXPECT_FALSE(asked);
        EXPECT_EQ(fake.view().downloadsSaved, c.saved);
        EXPECT_EQ(fake.view().downloadsCancelled, c.cancelled);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
    }
}

// Two downloads of one name at once, neither written yet: two names, and the
// first one's is free again once it has ended.
TEST(WebViewBackend, DownloadsUnderWayNeverShareAName) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brikolt-download-names";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring wanted = (folder / L"Faktura.pdf").wstring();
    std::wstring first, second, fromPopUp, sameCase, afterEnd;
    runWith(fake, options, [&](shell::Context*) {
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).lastNavigationId > 0; });
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.click();
            first = view.download(wanted);
            view.click();
            second = view.download(wanted);
            // Another window's download, and the name in other letters: the same file on Windows.
            fromPopUp = fake.popUp(0).download(wanted);
            view.click();
            sameCase = view.download((folder / L"FAKTURA.pdf").wstring());
            view.lastDownload->operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
            view.click();
            afterEnd = view.download((folder / L"FAKTURA.pdf").wstring());
        });
    });
    EXPECT_EQ(first, wanted);
    EXPECT_EQ(second, (folder / L"Faktura (1).pdf").wstring());
    EXPECT_EQ(fromPopUp, (folder / L"Faktura (2).pdf").wstring());
    EXPECT_EQ(sameCase, (folder / L"FAKTURA (3).pdf").wstring());
    EXPECT_EQ(afterEnd, (folder / L"FAKTURA (3).pdf").wstring());
    std::filesystem::remove_all(folder);
}

TEST(WebViewBackend, APopUpWhosePageIsADownloadHidesUntilItEnds) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    bool shownWhileDownloading = true, keptWhileDownloading = false, goneAfter = false;
    // Handled: the hidden pop-up shows no list of its own.
    BOOL popUpHandled = FALSE;
    int openerDialogs = 0;
    fakes::RetrySignals signals;
    runWithOwnTimer(fake, signals, options, [&](shell::Context*) {
        // A blank window the opener sends to the invoice, whose answer is a file.
        requestAndWait(fake, L"about:blank", {.hasSize = true, .width = 400, .height = 300});
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler; });
        fake.onWindowThread([&] {
            fakes::WebView& popUp = fake.popUp(0);
            popUp.navigateToDownload(L"https://crm.example.cz/faktura/7.pdf", L"C:\\Users\\jana\\Downloads\\7.pdf");
            popUpHandled = popUp.lastDownload->handled;
        });
        // Out of the handlers, a turn of the loop later.
        std::promise<void> turned;
        fake.post([&] { fake.post([&] { turned.set_value(); }); });
        turned.get_future().wait();
        fake.onWindowThread([&] {
            shownWhileDownloading = IsWindowVisible(fake.popUpWindow(0)) != FALSE;
            keptWhileDownloading = IsWindow(fake.popUpWindow(0)) && !fake.popUpController(0).closed;
            openerDialogs = fake.view().downloadDialogs;
            fake.popUp(0).lastDownload->operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        });
        goneAfter = eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
    });
    EXPECT_FALSE(shownWhileDownloading);
    EXPECT_TRUE(keptWhileDownloading);
    EXPECT_TRUE(popUpHandled);
    EXPECT_EQ(openerDialogs, 1);
    EXPECT_TRUE(goneAfter);
    EXPECT_TRUE(fake.popUpController(0).closed);
}

// Closing a window cancels its downloads: the user is asked first, and
// waiting (the default) keeps the window until they have ended.
TEST(WebViewBackend, ClosingWithDownloadsRunningAsksFirst) {
    struct Case {
        const char* name;
        int downloads;
        int button;  // 100 "Zavřít a zrušit stahování", 101 "Počkat", 0 the close box
        const wchar_t* title;
    };
    const std::vector<Case> cases = {
        {"Počkat", 1, 101, L"Probíhá stahování 1 souboru"},
        {"close box", 2, 0, L"Probíhá stahování 2 souborů"},
        {"Zavřít a zrušit stahování", 1, 100, L"Probíhá stahování 1 souboru"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        fake.downloadsRunAtClose = true;
        std::wstring title, shown;
        bool keptWhileRunning = false, closedWhenDone = false, closedAtOnce = false;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                for (int i = 0; i < c.downloads; ++i) {
                    fake.controller().press(VK_DOWN, false);  // each the user's
                    view.download(L"C:\\Users\\jana\\Downloads\\export" + std::to_wstring(i) + L".csv");
                }
            });
            const HWND window = fake.window();
            fake.close();
            if (const HWND dialog = waitForDialog()) {
                wchar_t text[128] = {};
                GetWindowTextW(dialog, text, 128);
                title = text;
                shown = windowTexts(dialog);
                PostMessageW(dialog, c.button ? WM_COMMAND : WM_CLOSE, static_cast<WPARAM>(c.button), 0);
                eventually([&] { return !IsWindow(dialog); });
            }
            if (c.button == 100) {
                closedAtOnce = eventually([&] { return !IsWindow(window); });
            } else {
                // A turn of the loop after the answer, the window is still there.
                std::promise<void> turned;
                fake.post([&] { fake.post([&] { turned.set_value(); }); });
                turned.get_future().wait();
                fake.onWindowThread([&] {
                    keptWhileRunning = IsWindow(window) && !fake.view().closed;
                    // One ends: the close still waits for the other.
                    if (c.downloads > 1)
                        fake.view().downloads.front()->operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
                });
                if (c.downloads > 1) {
                    std::promise<void> again;
                    fake.post([&] { fake.post([&] { again.set_value(); }); });
                    again.get_future().wait();
                    fake.onWindowThread([&] { keptWhileRunning = keptWhileRunning && IsWindow(window); });
                }
                fake.onWindowThread([&] { fake.view().finishDownloads(); });
                closedWhenDone = eventually([&] { return !IsWindow(window); });
                if (!closedWhenDone) fake.close();
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        EXPECT_EQ(title, c.title);
        for (const wchar_t* label : {L"Zavřít a\u00A0zrušit stahování", L"Počkat"})
            EXPECT_NE(shown.find(label), std::wstring::npos) << narrow(shown);
        if (c.button == 100) {
            EXPECT_TRUE(closedAtOnce);
        } else {
            EXPECT_TRUE(keptWhileRunning);
            EXPECT_TRUE(closedWhenDone);
        }
    }
}

// A pop-up's own downloads keep that window alone: waiting, it closes by
// itself once they end, and the main window stays.
TEST(WebViewBackend, APopUpWithADownloadRunningWaitsForIt) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    fake.downloadsRunAtClose = true;
    std::wstring title;
    bool keptWhileRunning = false, goneWhenDone = false, mainKept = false;
    runWith(fake, options, [&](shell::Context*) {
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).lastNavigationId > 0; });
        fake.onWindowThread([&] {
            fake.popUpController(0).press(VK_DOWN, false);
            fake.popUp(0).download(L"C:\\Users\\jana\\Downloads\\faktura7.pdf");
        });
        const HWND popUp = fake.popUpWindow(0);
        PostMessageW(popUp, WM_CLOSE, 0, 0);
        if (const HWND dialog = waitForDialog()) {
            wchar_t text[128] = {};
            GetWindowTextW(dialog, text, 128);
            title = text;
            PostMessageW(dialog, WM_COMMAND, 101, 0);  // "Počkat"
            eventually([&] { return !IsWindow(dialog); });
        }
        std::promise<void> turned;
        fake.post([&] { fake.post([&] { turned.set_value(); }); });
        turned.get_future().wait();
        fake.onWindowThread([&] {
            keptWhileRunning = IsWindow(popUp) != FALSE;
            fake.popUp(0).finishDownloads();
        });
        goneWhenDone = eventually([&] { return !IsWindow(popUp); });
        fake.onWindowThread([&] { mainKept = IsWindow(fake.window()) && !fake.view().closed; });
    });
    EXPECT_EQ(title, L"Probíhá stahování 1 souboru");
    EXPECT_TRUE(keptWhileRunning);
    EXPECT_TRUE(goneWhenDone);
    EXPECT_TRUE(mainKept);
}

}  // namespace
}  // namespace webview_test
