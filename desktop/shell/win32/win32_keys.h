#pragma once

// The keyboard of a view: keys pressed while the page has the focus (the
// menu's shortcuts, the keyboard menu, back and forward), Tab through the
// bars' buttons, F6 between the page and the bars, the focus back where it
// was, and what counts as one user action.

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <memory>
#include <vector>

#include "navigation.h"
#include "user_action.h"
#include "webview_handlers.h"
#include "win32_menu_bar.h"

namespace shell::win32 {

enum class KeyAction { None, Swallow, Command, MenuBar, SystemMenu, Back, Forward, NextPane, PreviousPane };

struct KeyStep {
    KeyAction action = KeyAction::None;
    UINT command = 0;    // for Command
    wchar_t letter = 0;  // for MenuBar: the access key of the menu to open; none for the bar itself
};

struct KeyPress {
    UINT key = 0;  // virtual key
    bool released = false;
    bool repeat = false;  // held down: the key was down before
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// Turns the web view's key events into the window's actions, one per press.
class KeyRouter {
public:
    KeyStep route(const KeyPress& press, const MenuBar& menu);
    // The keyboard went elsewhere: a key released after it comes back
    // belongs to no press seen here.
    void forget() { altAlone_ = false; }

private:
    // Alt went down and nothing else since.
    bool altAlone_ = false;
};

// What one user action in the page may bring about (user_action.h), from
// what the runtime tells of the user (win32_keys.cpp says how).
class UserActivity {
public:
    // A key reached the window: a new action.
    void keyPressed();
    // The runtime says whether the user started what the page asks for now.
    void noteActivation(bool userInitiated);
    // What the latest action may still bring about of `decided`
    // (withinUserAction): a request of the user's that would go outside the
    // page or open a window may be the start of a new action.
    Navigation within(Navigation decided, bool userInitiated);
    // Whether the latest action may still bring `effect` about.
    bool take(Effect effect) { return state_->action.take(effect); }
    // A pop-up counts with the window that opened it: its own first
    // request is the opener's action, not a new one (user_action.h).
    void share(const UserActivity& opener) { state_ = opener.state_; }
    // Whether the user acted in the page so lately that an activation of it
    // still lives: all the window knows of a gesture (no click reaches it).
    [[nodiscard]] bool actedLately() const;

private:
    struct State {
        UserAction action;
        std::chrono::steady_clock::time_point actedAt{};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class View;
class NoticeBar;
class ForeignSiteBar;

class Keys {
public:
    Keys(View& view, UserActivity& activity, const NoticeBar& notice, const ForeignSiteBar& siteBar)
        : view_(view), activity_(activity), notice_(notice), siteBar_(siteBar) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    // The keys and Tab the web view's controller reports.
    void listen(ICoreWebView2Controller* controller, std::vector<EventSubscription>& events);
    // Takes a key message meant for a bar's button: Tab goes on to the next
    // button or into the page, F6 to the next bar or the page, the dialog
    // keys press buttons. False for every other message.
    bool barKey(MSG& message);
    // The window went inactive (WA_INACTIVE) or active again; true when the
    // focus has been put back.
    bool activated(WPARAM state);
    // The window got the focus: the page takes it, unless the keyboard menu needs it.
    void focused();
    // The window lost the focus (WM_KILLFOCUS).
    void focusLost() { router_.forget(); }
    // The window's menu loop ended.
    void menuClosed();

private:
    void keyPressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    bool moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason);
    std::vector<HWND> barStops() const;
    // F6 (Shift+F6 `back`) from `from`, a bar's button or the page: the first
    // button of the next bar on show, or the page past the last.
    void nextPane(HWND from, bool back);

    View& view_;
    UserActivity& activity_;
    const NoticeBar& notice_;
    const ForeignSiteBar& siteBar_;
    KeyRouter router_;
    // The menu was opened from the keyboard while the page had the focus.
    bool menuByKeyboard_ = false;
    // The bar's button that had the focus as the window went inactive.
    HWND barFocus_ = nullptr;
};

}  // namespace shell::win32
