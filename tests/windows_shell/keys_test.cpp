// The Win32 backend against the fakes. The keyboard: the menu bar and its shortcuts, keys while the page has the focus,
// Tab through the bars, and keys in the window they are pressed in.

#include "backend_fixture.h"

namespace webview_test {
namespace {

std::wstring menuText(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

TEST(WebViewBackend, MenuBarAndShortcutsReachTheActions) {
    Counts counts;
    shell::Options options = testOptions(counts);
    // A letter another entry took, and a mark in the label itself.
    options.menu.items[3].submenu.push_back(shell::MenuItem{.label = "Obchodní podmínky & ochrana údajů"});
    fakes::Runtime fake;
    std::vector<std::wstring> top, view, helpItems;
    struct Press {
        UINT key;
        bool ctrl, shift, alt;
        bool taken;
    };
    const std::vector<Press> presses = {
        {'R', true, false, false, true}, {'F', true, false, false, true},   {'F', true, true, false, false},
        {'R', true, false, true, false}, {'R', false, false, false, false},
    };
    std::vector<bool> taken;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            const HMENU bar = GetMenu(fake.window());
            for (int i = 0; i < GetMenuItemCount(bar); ++i) top.push_back(menuText(bar, i));
            const HMENU first = GetSubMenu(bar, 0);
            for (int i = 0; i < GetMenuItemCount(first); ++i) view.push_back(menuText(first, i));
            const HMENU second = GetSubMenu(bar, 1);
            for (int i = 0; i < GetMenuItemCount(second); ++i) helpItems.push_back(menuText(second, i));
            for (const Press& p : presses) taken.push_back(fake.controller().press(p.key, p.ctrl, p.shift, p.alt));
        });
        eventually([&] { return counts.reload == 1 && counts.maximise == 1; });
        // Picking an entry fires the same action.
        fake.onWindowThread([&] {
            const HMENU help = GetSubMenu(GetMenu(fake.window()), 1);
            SendMessageW(fake.window(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(help, 0), 0), 0);
        });
    });
    // Each entry with an access key of its own among its menu's, the labels
    // as they were; the shortcut stays after the tab.
    EXPECT_EQ(top, (std::vector<std::wstring>{L"&Zobrazení", L"&Nápověda"}));
    EXPECT_EQ(view, (std::vector<std::wstring>{L"&Načíst znovu\tCtrl+R", L"&Celá obrazovka\tCtrl+F"}));
    EXPECT_EQ(helpItems, (std::vector<std::wstring>{L"&O aplikaci", L"O&bchodní podmínky && ochrana údajů"}));
    ASSERT_EQ(taken.size(), presses.size());
    for (std::size_t i = 0; i < presses.size(); ++i) EXPECT_EQ(taken[i], presses[i].taken) << i;
    EXPECT_EQ(counts.reload, 1);
    EXPECT_EQ(counts.maximise, 1);
    EXPECT_EQ(counts.about, 1);
}

// What the window's loop was asked to do with the keyboard menu; the hook
// records it and keeps the modal menu from opening under the test.
std::vector<std::pair<WPARAM, LPARAM>>& keyMenuRequests() {
    static std::vector<std::pair<WPARAM, LPARAM>> requests;
    return requests;
}

LRESULT CALLBACK recordKeyMenu(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_SYSCOMMAND &&
        (message->wParam & 0xFFF0) == SC_KEYMENU) {
        keyMenuRequests().emplace_back(message->wParam & 0xFFF0, message->lParam);
        message->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(WebViewBackend, KeysWhileThePageHasTheFocus) {
    struct Case {
        const char* name;
        UINT key;
        bool ctrl, alt;
        int repeats;
        int reloads, maximises, backs, forwards;
        std::vector<std::pair<WPARAM, LPARAM>> menu;
    };
    const std::vector<Case> cases = {
        // Held shortcuts act once per press.
        {"held Ctrl+R", 'R', true, false, 8, 1, 0, 0, 0, {}},
        {"held Ctrl+F", 'F', true, false, 8, 0, 1, 0, 0, {}},
        {"F10", VK_F10, false, false, 0, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"Alt alone", VK_MENU, false, false, 0, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"held Alt", VK_MENU, false, false, 5, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"Alt+Space", VK_SPACE, false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, VK_SPACE}}},
        {"Alt+Left", VK_LEFT, false, true, 3, 0, 0, 1, 0, {}},
        {"Alt+Right", VK_RIGHT, false, true, 0, 0, 0, 0, 1, {}},
        {"Back key", VK_BROWSER_BACK, false, false, 0, 0, 0, 1, 0, {}},
        {"Forward key", VK_BROWSER_FORWARD, false, false, 0, 0, 0, 0, 1, {}},
        // Alt and a menu's access key open that menu.
        {"Alt+Z", 'Z', false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, 'z'}}},
        {"Alt+N", 'N', false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, 'n'}}},
        // Alt with another key is that chord, not the menu; AltGr (Ctrl+Alt)
        // types a character.
        {"Alt+X", 'X', false, true, 0, 0, 0, 0, 0, {}},
        {"AltGr+N", 'N', true, true, 0, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        keyMenuRequests().clear();
        HWND focusBefore = nullptr, browserWindow = nullptr, focusAfter = nullptr;
        int backs = 0, forwards = 0;
        std::vector<BOOL> downsHandled;
        runWith(fake, options, [&](shell::Context*) {
            HHOOK hook = nullptr;
            fake.onWindowThread([&] {
                hook = SetWindowsHookExW(WH_GETMESSAGE, recordKeyMenu, nullptr, GetCurrentThreadId());
                fake.view().navigate(fake.view().navigations.front());
                focusBefore = GetFocus();
                browserWindow = fake.controller().browser->handle();
                fake.controller().press(c.key, c.ctrl, false, c.alt, c.repeats);
            });
            // What the keys set going is queued; two rounds of the queue behind it see it done.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            eventually([&] { return counts.reload + counts.maximise >= c.reloads + c.maximises; });
            fake.onWindowThread([&] {
                focusAfter = GetFocus();
                backs = fake.view().backs;
                forwards = fake.view().forwards;
                downsHandled = fake.controller().downsHandled;
                UnhookWindowsHookEx(hook);
            });
        });
        // The page had the focus, inside the runtime's own window.
        EXPECT_EQ(focusBefore, browserWindow);
        // The keyboard menu takes the focus into the window, where its loop gets the keys.
        EXPECT_EQ(focusAfter, c.menu.empty() ? browserWindow : fake.window());
        EXPECT_EQ(counts.reload, c.reloads);
        EXPECT_EQ(counts.maximise, c.maximises);
        EXPECT_EQ(backs, c.backs);
        EXPECT_EQ(forwards, c.forwards);
        EXPECT_EQ(keyMenuRequests(), c.menu);
        // A shortcut's repeats are kept from the page too, each of them.
        const bool shortcut = c.reloads + c.maximises + c.backs + c.forwards > 0;
        if (shortcut) {
            EXPECT_EQ(downsHandled, std::vector<BOOL>(static_cast<std::size_t>(c.repeats) + 1, TRUE));
        }
    }
}

// Alt+Tab away and back: the Alt pressed before leaving is released in
// another window or back here, and is no Alt alone; the menu bar stays shut,
// so the letters typed next reach the page rather than the menu's access keys.
TEST(WebViewBackend, AnAltHeldWhileTheWindowLosesTheFocusOpensNoMenu) {
    struct Case {
        const char* name;
        bool awayBetween;    // another window takes the activation between Alt's down and up
        bool altAloneAfter;  // then Alt alone once more, with the window kept
        std::vector<std::pair<WPARAM, LPARAM>> menu;
    };
    const std::vector<Case> cases = {
        {"Alt alone", false, false, {{SC_KEYMENU, 0}}},
        {"away and back between", true, false, {}},
        {"then Alt alone again", true, true, {{SC_KEYMENU, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        keyMenuRequests().clear();
        runWith(fake, options, [&](shell::Context*) {
            HHOOK hook = nullptr;
            fake.onWindowThread([&] {
                hook = SetWindowsHookExW(WH_GETMESSAGE, recordKeyMenu, nullptr, GetCurrentThreadId());
                fake.view().navigate(fake.view().navigations.front());
                fake.controller().keyDown(VK_MENU);
                if (c.awayBetween) {
                    const HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                                       nullptr, nullptr, nullptr);
                    SetActiveWindow(other);
                    SetActiveWindow(fake.window());
                    DestroyWindow(other);
                    SetFocus(fake.controller().browser->handle());
                }
                fake.controller().keyUp(VK_MENU);
                if (c.altAloneAfter) fake.controller().press(VK_MENU, false);
            });
            // What the keys set going is queued; two rounds of the queue behind it see it done.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] { UnhookWindowsHookEx(hook); });
        });
        EXPECT_EQ(keyMenuRequests(), c.menu);
    }
}

// Tab leaves the page for the bars' buttons and comes back into it; Enter
// presses a button; back from another window the focus is where it was.
TEST(WebViewBackend, TheKeyboardReachesTheBarsAndFocusComesBackOnActivation) {
    Counts counts;
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    fakes::Runtime fake;
    FakeDesktop desktop;
    HWND open = nullptr, back = nullptr, browser = nullptr;
    bool takenWithoutBar = true, takenToFirst = false, takenToLast = false;
    HWND afterTabOut = nullptr, afterShiftTabOut = nullptr, afterBarActivation = nullptr, afterPageActivation = nullptr;
    COREWEBVIEW2_MOVE_FOCUS_REASON intoPage = COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
    const auto focus = [&] {
        HWND now = nullptr;
        fake.onWindowThread([&] { now = GetFocus(); });
        return now;
    };
    // A key typed on the focused control, through the window's loop.
    const auto type = [&](UINT key) {
        const HWND target = focus();
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
        std::promise<void> done;
        fake.post([&] { fake.post([&] { done.set_value(); }); });
        done.get_future().wait();
    };
    // Another window of the program takes the activation, then gives it back.
    const auto awayAndBack = [&] {
        fake.onWindowThread([&] {
            const HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                               nullptr, nullptr);
            SetActiveWindow(other);
            SetActiveWindow(fake.window());
            DestroyWindow(other);
        });
        return focus();
    };
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.navigate(L"https://crm.example.cz/prehled");
            takenWithoutBar = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
            view.navigate(L"https://login.example.com/authorize");
            open = childWithText(fake.window(), L"Otevřít v\u00A0prohlížeči");
            back = childWithText(fake.window(), L"Zpět do služby");
            browser = fake.controller().browser->handle();
            takenToFirst = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT) && GetFocus() == open;
        });
        type(VK_RETURN);  // "Otevřít v prohlížeči"
        type(VK_TAB);
        type(VK_TAB);
        afterTabOut = focus();
        fake.onWindowThread([&] {
            if (!fake.controller().focusMoves.empty()) intoPage = fake.controller().focusMoves.back();
            takenToLast = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) && GetFocus() == back;
        });
        afterBarActivation = awayAndBack();
        fake.onWindowThread([&] { SetFocus(browser); });
        afterPageActivation = awayAndBack();
        fake.onWindowThread([&] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] = 0x80;
            SetKeyboardState(keys);
            SetFocus(open);
        });
        type(VK_TAB);  // Shift+Tab from the first button: into the page's last element
        afterShiftTabOut = focus();
        fake.onWindowThread([&] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] = 0;
            SetKeyboardState(keys);
        });
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
    ASSERT_TRUE(open && back && browser);
    EXPECT_FALSE(takenWithoutBar);  // nothing to reach: the runtime keeps the focus in the page
    EXPECT_TRUE(takenToFirst);
    EXPECT_EQ(desktop.opened, std::vector<std::wstring>{L"https://login.example.com/authorize"});
    EXPECT_EQ(afterTabOut, browser);
    EXPECT_EQ(intoPage, COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
    EXPECT_TRUE(takenToLast);
    EXPECT_EQ(afterBarActivation, back);
    EXPECT_EQ(afterPageActivation, browser);
    EXPECT_EQ(afterShiftTabOut, browser);
    EXPECT_EQ(fake.controller().focusMoves.back(), COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS);
}

// F6 from the page goes to the bars' first button, F6 on a bar back into the
// page, Shift+F6 the other way round, as in browsers.
TEST(WebViewBackend, F6GoesRoundTheBarsAndThePage) {
    Counts counts;
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    fakes::Runtime fake;
    FakeDesktop desktop;
    HWND open = nullptr, browser = nullptr;
    std::vector<HWND> focused;
    const auto settle = [&] {
        std::promise<void> done;
        fake.post([&] { fake.post([&] { done.set_value(); }); });
        done.get_future().wait();
        fake.onWindowThread([&] { focused.push_back(GetFocus()); });
    };
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.navigate(L"https://login.example.com/authorize");
            open = childWithText(fake.window(), L"Otevřít v\u00A0prohlížeči");
            browser = fake.controller().browser->handle();
            fake.controller().press(VK_F6, false);
        });
        settle();  // from the page: the bar
        fake.onWindowThread([&] {
            PostMessageW(GetFocus(), WM_KEYDOWN, VK_F6, 1);
            PostMessageW(GetFocus(), WM_KEYUP, VK_F6, 1 | (1u << 30) | (1u << 31));
        });
        settle();  // from the bar: the page
        fake.onWindowThread([&] { fake.controller().press(VK_F6, false, true); });
        settle();  // Shift+F6 from the page: the last bar, the only one
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
    ASSERT_TRUE(open && browser);
    EXPECT_EQ(focused, (std::vector<HWND>{open, browser, open}));
    EXPECT_TRUE(desktop.opened.empty());
}

TEST(WebViewBackend, KeysActInTheWindowTheyArePressedIn) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    std::atomic<shell::Context*> context{nullptr};
    // The program's reload, as its menu has it.
    options.menu.items[2].submenu[0].click = [&](const shell::MenuItem&) {
        ++counts.reload;
        shell::reload(context.load());
    };
    fakes::Runtime fake;
    int popUpReloads = 0, mainReloads = 0;
    std::vector<std::string> swallowed;
    runWith(fake, options, [&](shell::Context* ctx) {
        context = ctx;
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
        fake.onWindowThread([&] { fake.popUpController(0).press('R', true); });
        eventually([&] { return counts.reload.load() == 1; });
        fake.onWindowThread([&] {
            popUpReloads = fake.popUp(0).reloads;
            mainReloads = fake.view().reloads;
            // Editing keys stay the page's, in every window: the runtime
            // keeps them with its browser keys off.
            for (const UINT key : {'C', 'X', 'V', 'A', 'Z'}) {
                if (fake.controller().press(key, true)) swallowed.push_back("main " + std::string(1, char(key)));
                if (fake.popUpController(0).press(key, true))
                    swallowed.push_back("pop-up " + std::string(1, char(key)));
            }
        });
    });
    EXPECT_EQ(popUpReloads, 1);
    EXPECT_EQ(mainReloads, 0);
    EXPECT_TRUE(swallowed.empty()) << swallowed.front();
    EXPECT_FALSE(fake.popUp(0).settings->values["browserKeys"]);
}

}  // namespace
}  // namespace webview_test
