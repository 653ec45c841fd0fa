// What a key pressed while the page has the focus does: the menu's
// shortcuts, the keyboard menu, back and forward. The web view tells the
// window of these keys only through its accelerator-key event; they never
// reach the window's own loop.

#include "win32_keys.h"

#include <algorithm>
#include <utility>

#include "win32_foreign_site_bar.h"
#include "win32_notice_bar.h"
#include "win32_view.h"

namespace shell::win32 {

KeyStep KeyRouter::route(const KeyPress& press, const MenuBar& menu) {
    if (press.released) {
        // Alt pressed and let go alone opens the menu bar, as in any window.
        const bool menuKey = press.key == VK_MENU && altAlone_;
        altAlone_ = false;
        return menuKey ? KeyStep{KeyAction::MenuBar} : KeyStep{};
    }
    if (press.key == VK_MENU || press.key == VK_LMENU || press.key == VK_RMENU) {
        if (!press.repeat) altAlone_ = true;
        return {};
    }
    altAlone_ = false;
    KeyStep step;
    const KeyChord chord{press.key, press.ctrl, press.shift, press.alt};
    if (const UINT command = menu.commandFor(chord)) {
        step = {KeyAction::Command, command};
    } else if (press.key == VK_F10 && !press.ctrl && !press.shift && !press.alt) {
        step = {KeyAction::MenuBar};
    } else if (press.alt && !press.ctrl && menu.opensMenu(press.key)) {
        // A menu's access key opens it before the page sees the key, as in the
        // Linux window: a page's own access key on that letter goes without.
        step = {KeyAction::MenuBar, 0, static_cast<wchar_t>(press.key - 'A' + 'a')};
    } else if (press.key == VK_F6 && !press.ctrl && !press.alt) {
        step = {press.shift ? KeyAction::PreviousPane : KeyAction::NextPane};
    } else if (press.key == VK_SPACE && press.alt && !press.ctrl) {
        step = {KeyAction::SystemMenu};
    } else if ((press.key == VK_LEFT && press.alt && !press.ctrl && !press.shift) || press.key == VK_BROWSER_BACK) {
        step = {KeyAction::Back};
    } else if ((press.key == VK_RIGHT && press.alt && !press.ctrl && !press.shift) || press.key == VK_BROWSER_FORWARD) {
        step = {KeyAction::Forward};
    } else {
        return {};
    }
    // A held key repeats; the action happens once per press, and the
    // repeats are kept from the page all the same.
    if (press.repeat) return {KeyAction::Swallow};
    return step;
}

// The runtime says whether the user started a navigation or a window
// (IsUserInitiated: the page's transient user activation), not which click
// did, and no click in the page reaches our window
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4428). An
// activation lives a few seconds at most (the HTML standard's "transient
// activation duration") and a navigation does not use it up, so one click
// carries every navigation its page starts in that time. A new action is
// therefore counted only where it must be one: a key that reaches the
// window, or a request the user started longer after the action we last
// counted than any activation lives. Anything else is the same action, and
// a hand-off it asks for beyond its one asks. Windows and downloads are the
// runtime's to count, which sees the page's activation (win32_link_routing.cpp,
// win32_downloads.cpp).
namespace {

// Longer than the runtime keeps an activation (5 s), so that two requests
// this far apart cannot come from one click.
constexpr auto activationLifespan = std::chrono::seconds(5);

}  // namespace

void UserActivity::keyPressed() {
    state_->action.acted();
    state_->actedAt = std::chrono::steady_clock::now();
}

void UserActivity::noteActivation(bool userInitiated) {
    if (!userInitiated) return;
    const auto now = std::chrono::steady_clock::now();
    if (state_->actedAt != std::chrono::steady_clock::time_point{} && now - state_->actedAt <= activationLifespan)
        return;
    state_->action.acted();
    state_->actedAt = now;
}

bool UserActivity::actedLately() const {
    return state_->actedAt != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() - state_->actedAt <= activationLifespan;
}

Navigation UserActivity::within(Navigation decided, bool userInitiated) {
    if (decided == Navigation::HandOff || decided == Navigation::NewWindow || decided == Navigation::Browser)
        noteActivation(userInitiated);
    // A window takes the page's activation with it (win32_link_routing.cpp):
    // the runtime's word for each request is the gesture.
    return withinUserAction(decided, state_->action, WindowGesture::PerRequest);
}

void Keys::listen(ICoreWebView2Controller* controller, std::vector<EventSubscription>& events) {
    events.push_back(subscribe<&ICoreWebView2Controller::add_AcceleratorKeyPressed,
                               &ICoreWebView2Controller::remove_AcceleratorKeyPressed>(
        controller, [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            keyPressed(args);
            return S_OK;
        }));
    events.push_back(subscribe<&ICoreWebView2Controller::add_MoveFocusRequested,
                               &ICoreWebView2Controller::remove_MoveFocusRequested>(
        controller, [this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
            COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
            if (SUCCEEDED(args->get_Reason(&reason)) && moveFocusRequested(reason)) args->put_Handled(TRUE);
            return S_OK;
        }));
}

void Keys::keyPressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    args->get_PhysicalKeyStatus(&status);
    const KeyPress press{
        .key = key,
        .released = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP,
        .repeat = status.WasKeyDown != FALSE,
        .ctrl = GetKeyState(VK_CONTROL) < 0,
        .shift = GetKeyState(VK_SHIFT) < 0,
        .alt = GetKeyState(VK_MENU) < 0};
    // A key in the page is the user's: a new action.
    if (!press.released && !press.repeat) activity_.keyPressed();
    const KeyStep step = router_.route(press, view_.host().menu);
    if (step.action == KeyAction::None) return;
    args->put_Handled(TRUE);
    switch (step.action) {
        case KeyAction::Command: PostMessageW(view_.window(), WM_COMMAND, MAKEWPARAM(step.command, 1), 0); break;
        case KeyAction::MenuBar:
        case KeyAction::SystemMenu:
            // The keys go where the focus is, the runtime's own process while
            // the page has it: the menu's loop needs it in our window. With a
            // letter, the menu of that access key opens.
            view_.later([this, key = step.action == KeyAction::SystemMenu ? VK_SPACE : step.letter] {
                menuByKeyboard_ = true;
                SetFocus(view_.window());
                PostMessageW(view_.window(), WM_SYSCOMMAND, SC_KEYMENU, key);
            });
            break;
        case KeyAction::NextPane:
        case KeyAction::PreviousPane:
            // As for the menu: the focus is the runtime's while the key is reported.
            view_.later([this, back = step.action == KeyAction::PreviousPane] { nextPane(nullptr, back); });
            break;
        case KeyAction::Back: view_.webView()->GoBack(); break;
        case KeyAction::Forward: view_.webView()->GoForward(); break;
        default: break;
    }
}

std::vector<HWND> Keys::barStops() const {
    std::vector<HWND> stops = notice_.tabStops();
    for (const HWND stop : siteBar_.bar().tabStops()) stops.push_back(stop);
    return stops;
}

void Keys::nextPane(HWND from, bool back) {
    std::vector<std::vector<HWND>> bars;
    for (const NoticeBar* bar : {&notice_, &siteBar_.bar()})
        if (std::vector<HWND> stops = bar->tabStops(); !stops.empty()) bars.push_back(std::move(stops));
    const std::size_t panes = bars.size() + 1;  // the bars from the top, then the page
    std::size_t at = bars.size();
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (std::find(bars[i].begin(), bars[i].end(), from) != bars[i].end()) at = i;
    const std::size_t next = (at + (back ? panes - 1 : 1)) % panes;
    if (next < bars.size())
        SetFocus(bars[next].front());
    else if (const auto controller = view_.controller())
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

bool Keys::barKey(MSG& message) {
    if (!notice_.holds(message.hwnd) && !siteBar_.bar().holds(message.hwnd)) return false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_F6) {
        nextPane(message.hwnd, GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB)
        return IsDialogMessageW(GetParent(message.hwnd), &message);
    const std::vector<HWND> stops = barStops();
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const auto at = std::find(stops.begin(), stops.end(), message.hwnd);
    const std::ptrdiff_t next = at == stops.end() ? -1 : (at - stops.begin()) + (back ? -1 : 1);
    if (next >= 0 && next < static_cast<std::ptrdiff_t>(stops.size())) {
        SetFocus(stops[static_cast<std::size_t>(next)]);
    } else if (const auto controller = view_.controller()) {
        // Past the bars: the page's first element, or its last going back.
        controller->MoveFocus(back ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
    }
    return true;
}

// Tab past the page's last element (Shift+Tab past its first) reaches the
// bars' buttons; with none shown the runtime keeps the focus cycling in the
// page
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs).
bool Keys::moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    const std::vector<HWND> stops = barStops();
    if (stops.empty() || reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) return false;
    SetFocus(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? stops.back() : stops.front());
    return true;
}

// Back from another window (Alt+Tab): the focus goes where it was in a bar,
// else into the page, whose own window Windows may have left it off
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4626).
bool Keys::activated(WPARAM state) {
    if (LOWORD(state) == WA_INACTIVE) {
        // Alt+Tab: the Alt pressed here is released in another window, or
        // back here after the way round; neither is Alt alone.
        router_.forget();
        const HWND focus = GetFocus();
        barFocus_ = notice_.holds(focus) || siteBar_.bar().holds(focus) ? focus : nullptr;
        return false;
    }
    const auto controller = view_.controller();
    if (HIWORD(state) || menuByKeyboard_ || !controller) return false;
    if (const HWND back = std::exchange(barFocus_, nullptr); back && IsWindowVisible(back))
        SetFocus(back);
    else
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return true;
}

// The keyboard menu needs the focus in our window, in our thread; the page
// gets it back when the menu closes.
void Keys::focused() {
    if (const auto controller = view_.controller(); controller && !menuByKeyboard_)
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Keys::menuClosed() {
    if (std::exchange(menuByKeyboard_, false) && view_.controller())
        view_.controller()->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace shell::win32
