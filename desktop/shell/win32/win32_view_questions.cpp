// What a view's page asks of the user (its dialogs, permissions, links to
// other applications) and what the view does when the page's process ends
// or a key reaches the window.

#include <memory>

#include "shell_texts.h"
#include "web_rules.h"
#include "win32_view.h"

namespace shell::win32 {

// A page's dialog is answered after the handler has returned: the args and
// their deferral are kept, the question is asked from the window's loop, and
// completing the deferral hands the runtime the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs).
// For beforeunload the question is ours. Runtimes before 115 left the page
// whatever the answer (https://github.com/MicrosoftEdge/WebView2Feedback/issues/628),
// which the runtime check keeps out; staying also cancels that navigation
// as it starts.
void View::onScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    // The page has answered: the user takes as long as they need, and the
    // question about its silence, open or due, is moot.
    if (SUCCEEDED(args->get_Kind(&kind)) && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD && window_) {
        KillTimer(window_, leaveTimer);
        if (leaving_) pageAnswered_ = true;
        if (silenceQuestion_) PostMessageW(silenceQuestion_, WM_CLOSE, 0, 0);
    }
    const auto held = std::make_shared<Deferred<ICoreWebView2ScriptDialogOpeningEventArgs>>(args);
    ask([this, held] {
        // Gone meanwhile: the page is answered as not accepted.
        if (!window_ || closing_) return;
        if (answerScriptDialog(dialogOwner(), host_.options.title, held->get())) return;
        const bool leave = runMessageDialog(dialogOwner(), texts::leavePageQuestion()).answer == texts::leavePage;
        if (!leave) {
            leaving_ = false;
            stayed_ = true;
            leaveDecided(false);
            return;
        }
        (*held)->Accept();
        held->complete();
        if (leaving_) destroyLater();
    });
}

// The runtime asks about several downloads a page starts by itself; the user
// answers after the handler has returned, through the args' deferral
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs).
void View::onPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    CoTaskString uri;
    const bool known = SUCCEEDED(args->get_PermissionKind(&kind)) && SUCCEEDED(args->get_Uri(uri.put()));
    const PermissionAnswer answer = known ? permissionAnswer(kind, uri.view(), host_.options) : PermissionAnswer::deny;
    if (answer != PermissionAnswer::ask) {
        args->put_State(answer == PermissionAnswer::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return;
    }
    // Asked again for the next burst rather than remembered in the profile
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3).
    if (const auto once =
            ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                .as<ICoreWebView2PermissionRequestedEventArgs3>(IID_ICoreWebView2PermissionRequestedEventArgs3)) {
        once->put_SavesInProfile(FALSE);
    }
    // Refused until the user allows it, also when nobody is left to ask.
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    const auto held = std::make_shared<Deferred<ICoreWebView2PermissionRequestedEventArgs>>(args);
    ask([this, held, site = permissionSite(uri.view())] {
        if (!window_ || closing_) return;
        if (runMessageDialog(dialogOwner(), texts::multipleDownloadsQuestion(site)).answer == texts::allowDownloads) {
            (*held)->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        }
    });
}

// Asks `question` from the window's loop once the current event has been
// handled and every question before it has been answered: a dialog's own
// loop never opens another on top of it.
void View::ask(std::function<void()> question) {
    questions_.push_back(std::move(question));
    host_.later([this, window = window_] {
        if (IsWindow(window) && window == window_) askNext();
    });
}

// The page has not answered in 5 s: "Zavřít" closes the window without it,
// "Počkat" gives it another 5 s. The page's answer, if it comes while the
// question is open or due, decides instead: letting go closes the window
// (and the question with it), objecting puts its own question in place.
void View::askWhetherToWait() {
    ask([this] {
        if (!window_ || closing_ || !leaving_ || pageAnswered_) return;
        const DialogAnswer answer =
            runMessageDialog(dialogOwner(), texts::pageNotRespondingQuestion(), &silenceQuestion_);
        silenceQuestion_ = nullptr;
        if (!window_ || closing_ || !leaving_ || pageAnswered_) return;
        if (answer.answer == texts::closeAnyway) {
            DestroyWindow(window_);
            return;
        }
        SetTimer(window_, leaveTimer, leaveGraceMs, nullptr);
    });
}

void View::askNext() {
    if (asking_) return;
    asking_ = true;
    while (!questions_.empty()) {
        const std::function<void()> question = std::move(questions_.front());
        questions_.pop_front();
        question();
    }
    asking_ = false;
}

void View::followLink(std::wstring_view uri, bool userInitiated) { mayFollow(uri, userInitiated); }

// Whether the web view may load `uri`; links to other applications are
// handed on (or asked about) once the web view's handler has returned.
// Straight to the desktop only what the user started; a page's own script
// asks first. One link question at a time: requests while one is open or
// waiting are dropped, so a page that keeps asking cannot pile them up.
bool View::mayFollow(std::wstring_view uri, bool userInitiated) {
    const std::string address = narrow(uri);
    LinkAction what = linkAction(address);
    if (what == LinkAction::Follow) return true;
    // One hand-off per action, however many frames ask for it.
    if (what == LinkAction::HandOff && !takeEffect(Effect::HandOff, userInitiated)) what = LinkAction::Ask;
    if (what == LinkAction::HandOff) {
        host_.later([this, window = window_, address] {
            if (IsWindow(window) && window == window_) handOff(address);
        });
    }
    if (what == LinkAction::Ask && !linkQuestion_) {
        linkQuestion_ = true;
        ask([this, address] {
            askToOpen(address);
            linkQuestion_ = false;
        });
    }
    return false;
}

void View::handOff(const std::string& uri) {
    if (!window_) return;
    if (host_.desktop.open && host_.desktop.open(widen(uri))) return;
    notice_.show(window_, texts::noHandlerNotice(uri), {});
    fitWebView();
}

void View::askToOpen(const std::string& uri) {
    if (!window_) return;
    const std::string application =
        host_.desktop.handlerName ? host_.desktop.handlerName(uriScheme(uri)) : std::string();
    if (application.empty()) {
        notice_.show(window_, texts::noHandlerNotice(uri), {});
        fitWebView();
        return;
    }
    const DialogAnswer answer = runMessageDialog(dialogOwner(), texts::openLinkQuestion(uri, application));
    if (answer.answer == texts::openLink) handOff(uri);
}

// The page's process ended: one reload brings the page back; a page that
// goes down again at once gets a notice instead of a loop. A page that does
// not respond gets a notice and is left alone. The browser's
// own process ended: the web view is gone; the application decides what
// follows. The runtime restarts its other processes itself, and a frame's
// process takes only that frame
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs).
void View::onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    using Clock = std::chrono::steady_clock;
    constexpr auto repeatWindow = std::chrono::seconds(10);
    if (closing_ || !window_) return;
    const Clock::time_point now = Clock::now();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        const bool again = browserFailed_ != Clock::time_point{} && now - browserFailed_ < repeatWindow;
        browserFailed_ = now;
        // Out of the dead web view's handler before it is let go.
        host_.later([this, window = window_, again] {
            if (!IsWindow(window) || window != window_ || closing_) return;
            detach();
            host_.browserGone(*this, again);
        });
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        showUnresponsive();
        return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
    const bool again = pageFailed_ != Clock::time_point{} && now - pageFailed_ < repeatWindow;
    pageFailed_ = now;
    if (!again) {
        reloadedAfterCrash_ = true;
        reloadPage();
        return;
    }
    // Never an invisible window: the notice is shown with it.
    showWindow();
    unresponsiveShown_ = false;
    notice_.show(window_, texts::pageCrashedAgain, {{texts::reloadPage, [this] {
                                                         notice_.hide();
                                                         fitWebView();
                                                         reloadPage();
                                                     }}});
    fitWebView();
}

// A long script or a busy system: reported again every few seconds until
// the page responds
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed). Reloading
// would throw away what the user is typing, so only the user does.
void View::showUnresponsive() {
    if (unresponsiveShown_) return;
    unresponsiveShown_ = true;
    showWindow();
    notice_.show(window_, texts::pageNotResponding, {{texts::reloadPage, [this] {
                                                          unresponsiveShown_ = false;
                                                          notice_.hide();
                                                          fitWebView();
                                                          reloadPage();
                                                      }}});
    fitWebView();
}

// A new document takes the view (the runtime's error page too): the notice
// was about the page before it. The page back after its process ended says
// once that a half-filled form may have gone with it.
void View::documentLoading() {
    if (!window_) return;
    const bool shown = notice_.visible();
    unresponsiveShown_ = false;
    if (std::exchange(reloadedAfterCrash_, false))
        notice_.show(window_, texts::pageReloadedAfterCrash, {});
    else
        notice_.hide();
    if (shown || notice_.visible()) fitWebView();
}

void View::reloadPage() {
    if (!webView_) return;
    if (loaded_ || role_ != ViewRole::Main) {
        webView_->Reload();
        return;
    }
    // Nothing loaded yet to reload: the first page once more.
    host_.startPage(*this);
}

void View::onKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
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
    if (!press.released && !press.repeat) keyActed();
    const KeyStep step = keys_.route(press, host_.menu);
    if (step.action == KeyAction::None) return;
    args->put_Handled(TRUE);
    switch (step.action) {
        case KeyAction::Command: PostMessageW(window_, WM_COMMAND, MAKEWPARAM(step.command, 1), 0); break;
        case KeyAction::MenuBar:
        case KeyAction::SystemMenu:
            // The keys go where the focus is, the runtime's own process while
            // the page has it: the menu's loop needs it in our window. With a
            // letter, the menu of that access key opens.
            host_.later([this, window = window_, key = step.action == KeyAction::SystemMenu ? VK_SPACE : step.letter] {
                if (!IsWindow(window) || window != window_) return;
                menuByKeyboard_ = true;
                SetFocus(window_);
                PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, key);
            });
            break;
        case KeyAction::Back: webView_->GoBack(); break;
        case KeyAction::Forward: webView_->GoForward(); break;
        default: break;
    }
}

}  // namespace shell::win32
