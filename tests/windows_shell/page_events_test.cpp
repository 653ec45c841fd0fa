// The Win32 backend against the fakes. What the page does by itself: its process ending or hanging, the browser's
// ending, permissions and notifications (its own dialogs: script_dialogs_test.cpp).

#include "backend_fixture.h"

namespace webview_test {
namespace {

// One origin is listed for notifications. The cases vary one thing at a time against it: a path on
// the origin still counts as the origin, while another host, plain http in place of https, and
// every other kind of permission are denied. The program's own start page is not listed, so it is
// denied too.
TEST(WebViewBackend, NotificationsForTheServiceAloneAndNoOtherPermission) {
    Counts counts;
    shell::Options options = testOptions(counts);
    options.notificationOrigins = {"https://crm.example.cz"};
    fakes::Runtime fake;
    struct Case {
        std::wstring uri;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const std::vector<Case> cases = {
        {L"https://crm.example.cz/prehled", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {L"https://reklama.example.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
         COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"http://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"http://brikolt.localhost/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            // Decided in the handler: no question, no deferral.
            for (const Case& c : cases)
                fake.view().askPermission(c.uri, c.kind,
                                          [&](const fakes::PermissionArgs& a) { states.push_back(a.state); });
        });
    });
    // Stops the test when an answer is missing, since the loop below indexes both vectors by the
    // same position.
    ASSERT_EQ(states.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(states[i], cases[i].state) << narrow(cases[i].uri);
}

// Runs the same two crashes in four settings: with or without a page loaded first, and with the
// runtime's own error page coming before or after the failure report. The first crash must be
// mended silently apart from the bar's message; the second must stop and leave the choice to the
// button.
TEST(WebViewBackend, AFailedPageProcessReloadsOnceThenShowsANotice) {
    const std::wstring notice = L"Stránka znovu přestala fungovat.";
    const std::wstring reloaded = L"Stránka přestala fungovat, a\u00A0proto byla znovu načtena.";
    for (const auto& [beforeFirstPage, errorPageFirst] :
         std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(beforeFirstPage ? "before the first page" : "on a page");
        SCOPED_TRACE(errorPageFirst ? "the runtime's error page first" : "the runtime's error page after");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        // Each result starts at a value its expectation rejects, so a step that never ran fails
        // the test instead of passing by default.
        int reloadsAfterOne = -1, navigationsAfterOne = -1, reloadsAfterButton = -1;
        bool noticeAfterOne = true, reloadedSaid = false, noticeAfterTwo = false, shown = false,
             noticeAfterButton = true;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.errorPageFirst = errorPageFirst;
                // navigations holds the addresses the backend asked for, and navigate() plays the
                // load of one without adding to that list. Leaving it out puts the crash before
                // any page has loaded.
                if (!beforeFirstPage) view.navigate(view.navigations.front());
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                reloadsAfterOne = view.reloads;
                navigationsAfterOne = static_cast<int>(view.navigations.size());
                noticeAfterOne = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                // The page comes back as the runtime loads it again.
                view.navigate(beforeFirstPage ? view.navigations.back() : view.source);
                reloadedSaid = windowTexts(fake.window()).find(reloaded) != std::wstring::npos;
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                noticeAfterTwo = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                shown = IsWindowVisible(fake.window());
                const HWND button = childWithText(fake.window(), L"Načíst znovu");
                // SendMessageW returns after the click has been handled, so the results can be
                // read on the next lines. Without a button nothing is clicked, and the count below
                // comes out one short.
                if (button) SendMessageW(button, BM_CLICK, 0, 0);
                // Adds reloads and requested addresses, so the click may use either way of
                // loading. On a page that is 1 + 1 before the click, before the first page 0 + 2;
                // both make 2, and 3 is expected after it.
                reloadsAfterButton = view.reloads + static_cast<int>(view.navigations.size());
                noticeAfterButton = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                // Other processes come back by themselves; a frame's takes only the frame.
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
            });
        });
        // Loaded: the page reloads; not yet: the first page is asked for again.
        EXPECT_EQ(reloadsAfterOne, beforeFirstPage ? 0 : 1);
        EXPECT_EQ(navigationsAfterOne, beforeFirstPage ? 2 : 1);
        EXPECT_FALSE(noticeAfterOne);
        EXPECT_TRUE(reloadedSaid);
        EXPECT_TRUE(noticeAfterTwo);
        EXPECT_TRUE(shown);
        EXPECT_EQ(reloadsAfterButton, reloadsAfterOne + navigationsAfterOne + 1);
        EXPECT_FALSE(noticeAfterButton);
        // Neither the page crashes nor the GPU and frame failures may lead to a second WebView;
        // that is kept for the browser process ending, where the count is expected to reach 2.
        EXPECT_EQ(fake.environment->created, 1);
    }
}

// The page back after its process ended says once that unsaved work may
// have gone with it, until the next document or the bar's own "Zavřít".
TEST(WebViewBackend, ThePageBackAfterACrashSaysSoUntilTheNextDocument) {
    const std::wstring said = L"Stránka přestala fungovat, a\u00A0proto byla znovu načtena.";
    enum class Then { nextPage, reload, closeButton };
    const std::vector<std::pair<const char*, Then>> cases = {
        {"the next page", Then::nextPage}, {"a reload", Then::reload}, {"Zavřít", Then::closeButton}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        bool saidBeforeLoad = true, saidAfterLoad = false, saidAfter = true;
        LONG top = -1, topWithNotice = -1, topAfter = -1;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // The page's top edge with no bar showing, the measure for both later readings.
                top = fake.controller().bounds.top;
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                // The reload has been asked for but not yet played, so it would be too early to
                // say that the page is back.
                saidBeforeLoad = windowTexts(fake.window()).find(said) != std::wstring::npos;
                view.navigate(view.source);  // the reload, as the runtime loads it
                saidAfterLoad = windowTexts(fake.window()).find(said) != std::wstring::npos;
                topWithNotice = fake.controller().bounds.top;
                if (then == Then::nextPage) view.navigate(L"http://brikolt.localhost/#dalsi");
                // Loading the same address again counts as a new document too: the first load
                // after the crash brings the message, the second takes it away.
                if (then == Then::reload) view.navigate(view.source);
                if (then == Then::closeButton) {
                    // If the button cannot be found, nothing is clicked, the message stays and the
                    // check of saidAfter fails.
                    if (const HWND close = childWithText(fake.window(), L"Zavřít")) SendMessageW(close, BM_CLICK, 0, 0);
                }
                saidAfter = windowTexts(fake.window()).find(said) != std::wstring::npos;
                topAfter = fake.controller().bounds.top;
            });
        });
        EXPECT_FALSE(saidBeforeLoad);
        EXPECT_TRUE(saidAfterLoad);
        // The bar pushes the page down instead of covering its upper part.
        EXPECT_GT(topWithNotice, top);
        EXPECT_FALSE(saidAfter);
        EXPECT_EQ(topAfter, top);  // the page has its room back
    }
}

// A page whose script runs long is reported unresponsive every few seconds;
// reloading it would lose what the user typed, so only the user does.
TEST(WebViewBackend, ABusyPageGetsANoticeAndIsNeverReloadedByItself) {
    const std::wstring notice = L"Stránka neodpovídá.";
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    constexpr int reports = 4;
    std::size_t navigationsBefore = 0;
    int reloadsWhileBusy = -1, reloadsAfterLoad = -1, reloadsAfterButton = -1, reloadsAfterCrash = -1;
    std::size_t noticesWhileBusy = 0;
    bool shownWhileBusy = false, noticeAfterLoad = true, noticeAfterButton = true, crashNotice = true;
    // Counts how often the notice occurs in the window's joined texts. The search resumes one
    // character after each hit, so a notice stacked up by every report would give 4 here, not 1.
    const auto count = [&](const std::wstring& texts) {
        std::size_t n = 0;
        for (auto at = texts.find(notice); at != std::wstring::npos; at = texts.find(notice, at + 1)) ++n;
        return n;
    };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            // The first page's request is already in the list, so only addresses added after this
            // point count as the backend's own doing.
            navigationsBefore = view.navigations.size();
            view.stayUnresponsive(reports);
        });
        // The reports arrive after the block above has returned, so the test waits for all of them
        // before it looks at the window; checking sooner could miss a reload set off by a later
        // report.
        eventuallyOnWindow(fake, [&] { return fake.view().unresponsiveReports == reports; });
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            // Covers both ways to load the page again: a reload, or a fresh request for an
            // address.
            reloadsWhileBusy = view.reloads + static_cast<int>(view.navigations.size() - navigationsBefore);
            noticesWhileBusy = count(windowTexts(fake.window()));
            shownWhileBusy = childWithText(fake.window(), L"Načíst znovu") != nullptr;
            // The page answers again and loads the next page: the notice goes.
            view.navigate(L"http://brikolt.localhost/#dalsi");
            reloadsAfterLoad = view.reloads;
            noticeAfterLoad = count(windowTexts(fake.window())) > 0;
            // A new spell after the page has loaded brings the button back, and this time it is
            // used: the reload is the user's choice.
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            if (const HWND button = childWithText(fake.window(), L"Načíst znovu")) SendMessageW(button, BM_CLICK, 0, 0);
            reloadsAfterButton = view.reloads;
            noticeAfterButton = count(windowTexts(fake.window())) > 0;
            // A crash after a busy spell is the first crash: reloaded, as before.
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            reloadsAfterCrash = view.reloads;
            crashNotice = windowTexts(fake.window()).find(L"opakovaně") != std::wstring::npos;
        });
    });
    EXPECT_EQ(reloadsWhileBusy, 0);
    EXPECT_EQ(noticesWhileBusy, 1u);
    EXPECT_TRUE(shownWhileBusy);
    EXPECT_EQ(reloadsAfterLoad, 0);
    EXPECT_FALSE(noticeAfterLoad);
    EXPECT_EQ(reloadsAfterButton, 1);
    EXPECT_FALSE(noticeAfterButton);
    // One reload from the button and one from the crash. Had the busy reports or the button's
    // reload been taken for a crash, this crash would count as the second one and would not be
    // reloaded, leaving 1.
    EXPECT_EQ(reloadsAfterCrash, 2);
    EXPECT_FALSE(crashNotice);
}

// The user closed the busy notice: the same spell's further reports leave it
// closed; a spell after the page has answered and loaded again shows it anew.
TEST(WebViewBackend, ABusyNoticeTheUserClosedStaysClosedForTheRestOfTheSpell) {
    const std::wstring notice = L"Stránka neodpovídá.";
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool shown = false, closed = false, shownAgain = true, shownNextSpell = false;
    // Must be called on the window's thread in this test's flow, as it reads the fake's window and
    // its texts directly.
    const auto noticeShown = [&] { return windowTexts(fake.window()).find(notice) != std::wstring::npos; };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            shown = noticeShown();
            if (const HWND button = childWithText(fake.window(), L"Zavřít")) SendMessageW(button, BM_CLICK, 0, 0);
            closed = !noticeShown();
            // Several reports, not one, so that a backend which skips just the next report after
            // the closing would still be caught.
            for (int report = 0; report < 3; ++report)
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            shownAgain = noticeShown();
            // The load ends the spell and with it the user's closing of the notice; the report
            // that follows therefore belongs to a new one.
            view.navigate(L"http://brikolt.localhost/#dalsi");
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            shownNextSpell = noticeShown();
        });
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(shownAgain);
    EXPECT_TRUE(shownNextSpell);
}

// The busy page's script ends and the page answers again, with no
// navigation: the notice goes by itself, nothing reloaded and the typed text
// kept; the runtime has no event for it, so the window asks the page.
TEST(WebViewBackend, ABusyPageThatAnswersAgainLosesItsNotice) {
    const std::wstring notice = L"Stránka neodpovídá.";
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool shownWhileBusy = false, shownAfterAnswer = true, shownNextSpell = false;
    int reloads = -1;
    const auto noticeShown = [&] { return windowTexts(fake.window()).find(notice) != std::wstring::npos; };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.stayUnresponsive(3);
        });
        eventuallyOnWindow(fake, [&] { return fake.view().unresponsiveReports == 3; });
        fake.onWindowThread([&] {
            shownWhileBusy = noticeShown();
            fake.view().answerAgain();
        });
        // The notice does not go inside answerAgain() but when the window next learns of an
        // answer, so the test waits for it outside the blocks.
        eventuallyOnWindow(fake, [&] { return !noticeShown(); });
        fake.onWindowThread([&] {
            // Read once more after the wait, so that a notice still there when the waiting ends
            // fails the test.
            shownAfterAnswer = noticeShown();
            reloads = fake.view().reloads;
            // A later spell is told again.
            fake.view().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            shownNextSpell = noticeShown();
        });
    });
    EXPECT_TRUE(shownWhileBusy);
    EXPECT_FALSE(shownAfterAnswer);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(shownNextSpell);
}

// When the browser process ends, the WebView is lost with it and a reload cannot help. Either a
// second one is made in the same run and opens the start page, or making it fails and the run ends
// with the error's text.
TEST(WebViewBackend, AFailedBrowserProcessMakesTheWebViewAnewOrEndsTheRun) {
    for (const bool recreationFails : {false, true}) {
        SCOPED_TRACE(recreationFails ? "recreation fails" : "recreated");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::promise<void> recreated;
        std::vector<std::wstring> newNavigations;
        // Set directly, with runWindow() called below, because this test needs the error that the
        // run returns.
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fake.view().navigate(fake.view().navigations.front());
                // Set only now, when the first controller already exists, so it fires for the
                // second one alone. A promise may be fulfilled once; a further set_value() would
                // throw.
                fake.environment->onCreateController = [&] { recreated.set_value(); };
                // Has to be set before the failure is reported, since the attempt to make a new
                // WebView starts from that report. E_FAIL is the 0x80004005 in the expected text.
                if (recreationFails) fake.environmentResult = E_FAIL;
                fake.view().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            });
            // In this case no controller is made, so the promise is never fulfilled and waiting
            // for it would hang. The run ends by itself, without close().
            if (recreationFails) return;
            recreated.get_future().wait();
            // The controller's creation is announced before the new view has been asked for a
            // page, so the first address has to be awaited separately.
            eventually([&] {
                bool navigated = false;
                fake.onWindowThread([&] { navigated = !fake.view().navigations.empty(); });
                return navigated;
            });
            fake.onWindowThread([&] {
                newNavigations = fake.view().navigations;
                fake.view().navigate(fake.view().navigations.front());
            });
            fake.close();
        };
        const shell::Error err = shell::win32::runWindow(options, fake.runtime());
        if (recreationFails) {
            EXPECT_EQ(err, "WebView2 nelze spustit (0x80004005)");
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(fake.environment->created, 2);
            // The new view starts with an empty list, so exactly one entry shows that the start
            // page was asked for once.
            EXPECT_EQ(newNavigations, std::vector<std::wstring>{L"http://brikolt.localhost/"});
        }
    }
}

// A notification whose balloon has timed out is finished: its page hears "close", and a click
// reported afterwards neither reaches the page nor restores the window. The size of the
// notification area's icon is checked along the way.
TEST(WebViewBackend, ABalloonThatTimesOutClosesItsNotification) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    ComPtr<fakes::Notification> notification;
    int iconWidth = 0, smallWidth = -1;
    bool minimised = false, iconic = false;
    // Posts what the notification area would report, then a mark behind it. Posted work is handled
    // in order, so once the mark has run, the report has been dealt with.
    const auto report = [&](UINT event) {
        std::atomic<bool> delivered{false};
        PostMessageW(fake.window(), shell::win32::notificationIconMessage, shell::win32::notificationIconId, event);
        fake.post([&] { delivered = true; });
        EXPECT_TRUE(eventually([&] { return delivered.load(); }));
    };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            notification = fake.view().notify(L"Nová objednávka", L"Objednávka 12 čeká na schválení");
            // Minimised first, so that a click wrongly acted on would be seen as the window coming
            // back.
            ShowWindow(fake.window(), SW_MINIMIZE);
            minimised = IsIconic(fake.window()) != FALSE;
            const shell::win32::OwnedIcon icon = shell::win32::notificationAreaIcon(fake.window());
            ICONINFO info{};
            BITMAP bitmap{};
            if (icon && GetIconInfo(icon.get(), &info)) {
                // An icon without colours has no colour bitmap, so the width is then taken from
                // its mask.
                if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap))
                    iconWidth = bitmap.bmWidth;
                // GetIconInfo makes copies of both bitmaps, which belong to the caller and would
                // leak if not deleted.
                if (info.hbmColor) DeleteObject(info.hbmColor);
                if (info.hbmMask) DeleteObject(info.hbmMask);
            }
            // The small icon's width at the window's own DPI, for example 16 pixels at 96 DPI. It
            // starts at -1 and iconWidth at 0, so two values never filled in cannot match.
            smallWidth = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(fake.window()));
        });
        report(NIN_BALLOONTIMEOUT);
        // Comes too late: the events expected below still end with "close", with no "click" after
        // it.
        report(NIN_BALLOONUSERCLICK);
        fake.onWindowThread([&] { iconic = IsIconic(fake.window()) != FALSE; });
    });
    ASSERT_TRUE(notification && minimised);
    EXPECT_EQ(notification->events, (std::vector<std::wstring>{L"show", L"close"}));
    EXPECT_TRUE(iconic);
    EXPECT_EQ(iconWidth, smallWidth);
}

// Sends the same balloon click to four set-ups and compares what the page hears with what the
// window does. The click counts only if the backend shows the notifications itself and the page
// has not closed the one in the balloon; otherwise the window must stay minimised.
TEST(WebViewBackend, AClickedNotificationBringsItsWindowToTheFront) {
    struct Case {
        const char* name;
        fakes::Profile profile;
        bool popUp;
        // The page closes its notification before the user clicks.
        bool closedByPage;
    };
    const std::vector<Case> cases = {
        {"the main window", fakes::Profile::current, false, false},
        {"a pop-up", fakes::Profile::current, true, false},
        {"a notification the page closed", fakes::Profile::current, false, true},
        {"a runtime without the event", fakes::Profile::runtime122, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the older profile the runtime raises no event for notifications, so the backend has
        // nothing to take over and both are left to the runtime.
        const bool ours = c.profile == fakes::Profile::current;
        const bool clickable = ours && !c.closedByPage;
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake(c.profile);
        ComPtr<fakes::Notification> earlier, latest;
        HWND window = nullptr, browser = nullptr;
        bool minimised = false, iconic = true;
        HWND foreground = nullptr, active = nullptr, focus = nullptr;
        fakes::WebView* view = nullptr;
        runWith(fake, options, [&](shell::Context*) {
            if (c.popUp) {
                requestAndWait(fake, L"https://crm.example.cz/faktura/7");
                eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            }
            fake.onWindowThread([&] {
                // In the pop-up case a page may already have been loaded on the way; the first
                // page is played only if no navigation has happened yet.
                if (fake.view().lastNavigationId == 0) fake.view().navigate(fake.view().navigations.front());
                view = c.popUp ? &fake.popUp(0) : &fake.view();
                window = c.popUp ? fake.popUpWindow(0) : fake.window();
                // The browser's own window inside the controller, where the keyboard focus should
                // land after the click.
                browser = (c.popUp ? fake.popUpController(0) : fake.controller()).browser->handle();
                earlier = view->notify(L"Nová objednávka", L"Objednávka 12 čeká na schválení");
                // The second notification takes the balloon over from the first, so the click
                // below belongs to this one.
                latest = view->notify(L"Připomínka", L"");
                if (c.closedByPage) latest->closeByPage();
                ShowWindow(window, SW_MINIMIZE);
                minimised = IsIconic(window) != FALSE;
            });
            // The balloon's click as the notification area reports it, then
            // a mark behind it in the same queue.
            std::atomic<bool> delivered{false};
            PostMessageW(window, shell::win32::notificationIconMessage, shell::win32::notificationIconId,
                         NIN_BALLOONUSERCLICK);
            fake.post([&] { delivered = true; });
            EXPECT_TRUE(eventually([&] { return delivered.load(); }));
            fake.onWindowThread([&] {
                iconic = IsIconic(window) != FALSE;
                foreground = GetForegroundWindow();
                active = GetActiveWindow();
                focus = GetFocus();
            });
        });
        ASSERT_TRUE(minimised);
        // Both pointers are followed below, so the test stops here if either notification was not
        // made.
        ASSERT_TRUE(latest && earlier);
        EXPECT_EQ(view->runtimeNotifications, ours ? 0 : 2);
        if (!ours) {
            EXPECT_TRUE(latest->events.empty());
            EXPECT_TRUE(iconic);
            // Without the event there is no balloon of the backend's own, so the remaining checks
            // do not apply to this case.
            continue;
        }
        // The balloon shows one at a time: the one replaced is closed for its page.
        EXPECT_EQ(earlier->events, (std::vector<std::wstring>{L"show", L"close"}));
        // After the page has closed it, the notification gets neither "click" nor a "close" of its
        // own; only "show" remains.
        EXPECT_EQ(latest->events,
                  clickable ? (std::vector<std::wstring>{L"show", L"click"}) : (std::vector<std::wstring>{L"show"}));
        EXPECT_EQ(iconic, !clickable);
        if (!clickable) continue;
        // Restoring alone is not enough: the window must also be in front, active, and have the
        // focus in its page, so that the user can type at once.
        EXPECT_EQ(foreground, window);
        EXPECT_EQ(active, window);
        EXPECT_EQ(focus, browser);
    }
}

}  // namespace
}  // namespace webview_test
