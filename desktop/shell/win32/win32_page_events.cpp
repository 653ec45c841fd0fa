#include "win32_page_events.h"

#include <shellapi.h>

#include <memory>
#include <utility>

#include "shell_texts.h"
#include "win32_close_question.h"
#include "win32_common_controls.h"
#include "win32_deferred.h"
#include "win32_message_dialog.h"
#include "win32_permissions.h"
#include "win32_questions.h"
#include "win32_script_dialogs.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// The balloon of the window's icon in the notification area, the icon added
// first when it is not there yet
// (https://learn.microsoft.com/en-us/windows/win32/api/shellapi/ns-shellapi-notifyicondataw).
// An empty text would take the balloon away instead: the title stands in.
bool showBalloon(HWND window, HICON image, bool iconThere, std::wstring_view title, std::wstring_view body) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = notificationIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    icon.uCallbackMessage = notificationIconMessage;
    icon.hIcon = image;
    GetWindowTextW(window, icon.szTip, ARRAYSIZE(icon.szTip));
    const std::wstring_view text = body.empty() ? title : body;
    if (text.empty()) return false;
    if (!body.empty()) title.copy(icon.szInfoTitle, ARRAYSIZE(icon.szInfoTitle) - 1);
    text.copy(icon.szInfo, ARRAYSIZE(icon.szInfo) - 1);
    icon.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(iconThere ? NIM_MODIFY : NIM_ADD, &icon) != FALSE;
}

void removeIcon(HWND window) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = notificationIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
}

using LoadIconFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

}  // namespace

// The notification area shows small icons: the large one would be scaled
// down by the shell, blurred. Loaded at the small size from the larger
// images (https://learn.microsoft.com/en-us/windows/win32/api/commctrl/nf-commctrl-loadiconwithscaledown),
// as NOTIFYICONDATA's reference advises for high DPI
// (https://learn.microsoft.com/en-us/windows/win32/api/shellapi/ns-shellapi-notifyicondataw).
OwnedIcon notificationAreaIcon(HWND window) {
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(window));
    const auto load = commonControl<LoadIconFunction>("LoadIconWithScaleDown");
    HICON icon = nullptr;
    if (load && FAILED(load(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), size, size, &icon))) icon = nullptr;
    if (!icon && load && FAILED(load(nullptr, IDI_APPLICATION, size, size, &icon))) icon = nullptr;
    if (!icon) {
        icon = static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_SHARED));
        // A shared icon is the system's to free: ours is a copy.
        if (icon) icon = CopyIcon(icon);
    }
    return OwnedIcon(icon);
}

void PageEvents::listen(ICoreWebView2* webView, std::vector<EventSubscription>& events) {
    events.push_back(subscribe<&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed>(
        webView, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) processFailed(kind);
            return S_OK;
        }));
    events.push_back(subscribe<&ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening>(
        webView, [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            scriptDialog(args);
            return S_OK;
        }));
    events.push_back(subscribe<&ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested>(
        webView, [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            permissionRequested(args);
            return S_OK;
        }));
    // The runtime's own notifications tell us nothing of a click; ours do. A
    // runtime without the event (before 1.0.2739) keeps showing its own
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_24).
    const auto notifications = ComPtr<ICoreWebView2>::share(webView).as<ICoreWebView2_24>(IID_ICoreWebView2_24);
    if (!notifications) return;
    events.push_back(
        subscribe<&ICoreWebView2_24::add_NotificationReceived, &ICoreWebView2_24::remove_NotificationReceived>(
            notifications.get(), [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
                notificationReceived(args);
                return S_OK;
            }));
}

// The page's process ended: one reload brings the page back; a page that
// goes down again at once gets a notice instead of a loop. A page that does
// not respond gets a notice and is left alone. The browser's
// own process ended: the web view is gone; the application decides what
// follows. The runtime restarts its other processes itself, and a frame's
// process takes only that frame
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs).
void PageEvents::processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (view_.closing() || !view_.window()) return;
    const auto now = CrashRecovery::Clock::now();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        const bool again = browserCrashes_.crashed(now) == AfterCrash::Notice;
        // Out of the dead web view's handler before it is let go.
        view_.later([this, again] {
            if (view_.closing()) return;
            view_.detach();
            view_.host().browserGone(view_, again);
        });
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        showUnresponsive();
        return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
    // The runtime puts an error page in the dead page's place by itself
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2processfailedkind),
    // before or after this: what we show stays over it.
    crashed_ = true;
    answering_.reset();
    if (pageCrashes_.crashed(now) == AfterCrash::Reload) {
        reloadedAfterCrash_ = true;
        view_.reloadPage();
        return;
    }
    // Never an invisible window: the notice is shown with it.
    view_.showWindow();
    unresponsiveShown_ = false;
    view_.showNotice(texts::pageCrashedAgain, {{texts::reloadPage, [this] { reloadFromNotice(); }}});
}

// A long script or a busy system: reported again every few seconds until
// the page responds
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed). Reloading
// would throw away what the user is typing, so only the user does.
void PageEvents::showUnresponsive() {
    if (unresponsiveShown_) return;
    unresponsiveShown_ = true;
    view_.showWindow();
    view_.showNotice(texts::pageNotResponding, {{texts::reloadPage, [this] { reloadFromNotice(); }}});
    askWhetherAnswering();
}

// The runtime tells when a page stops answering, not when it answers again
// (the reports just stop). A script of ours waits on the page's main thread
// behind whatever holds it, and its result comes once it has run
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#executescript):
// then the page answers again and the notice goes. One question per spell;
// a new document or a crash ends the spell and the question with it.
void PageEvents::askWhetherAnswering() {
    const auto webView = view_.webView();
    if (!webView) return;
    auto asked = std::make_shared<int>(0);
    const std::weak_ptr<void> current = asked;
    const auto done = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>([this, current](HRESULT result, LPCWSTR) {
        if (current.expired() || FAILED(result)) return S_OK;
        answering_.reset();
        hideUnresponsive();
        return S_OK;
    });
    answering_ = std::move(asked);
    if (FAILED(webView->ExecuteScript(L"0", done.get()))) answering_.reset();
}

void PageEvents::reloadFromNotice() {
    answering_.reset();
    unresponsiveShown_ = false;
    view_.hideNotice();
    view_.reloadPage();
}

// A new document takes the view (the runtime's error page too): the notice
// was about the page before it. The page back after its process ended says
// once that a half-filled form may have gone with it.
void PageEvents::documentLoading(bool errorPage, bool unannounced) {
    if (!view_.window()) return;
    // The runtime's page in place of a crashed one, which may come before
    // the crash is reported: no document of the user's.
    if (errorPage && (crashed_ || unannounced)) return;
    crashed_ = false;
    answering_.reset();
    unresponsiveShown_ = false;
    if (std::exchange(reloadedAfterCrash_, false))
        view_.showNotice(texts::pageReloadedAfterCrash);
    else if (view_.noticeShown() && !view_.noticeLasts())
        view_.hideNotice();
}

void PageEvents::pageLoaded() {
    answering_.reset();
    hideUnresponsive();
}

// Unless a notice that lasts has taken its place meanwhile.
void PageEvents::hideUnresponsive() {
    if (std::exchange(unresponsiveShown_, false) && !view_.noticeLasts()) view_.hideNotice();
}

// A page's dialog is answered after the handler has returned: the args and
// their deferral are kept, the question is asked from the window's loop, and
// completing the deferral hands the runtime the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs).
// beforeunload is the close question's.
void PageEvents::scriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind)) || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        closeQuestion_.pageAsks(args);
        return;
    }
    const auto held = std::make_shared<Deferred<ICoreWebView2ScriptDialogOpeningEventArgs>>(args);
    questions_.ask([this, held] {
        // Gone meanwhile: the page is answered as not accepted.
        if (!view_.window() || view_.closing()) return;
        CoTaskString top;
        const bool known = view_.webView() && SUCCEEDED(view_.webView()->get_Source(top.put()));
        answerScriptDialog(view_.dialogOwner(), known ? top.view() : std::wstring_view(),
                           view_.activity().actedLately(), held->get());
    });
}

// What the page may use (win32_permissions.cpp); more downloads than the
// runtime lets go by itself are the downloads' question (win32_downloads.cpp).
void PageEvents::permissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    CoTaskString uri;
    const bool known = SUCCEEDED(args->get_PermissionKind(&kind)) && SUCCEEDED(args->get_Uri(uri.put()));
    const PermissionAnswer answer =
        known ? permissionAnswer(kind, uri.view(), view_.options()) : PermissionAnswer::deny;
    if (answer == PermissionAnswer::ask) {
        view_.automaticDownloadsAsked(args);
        return;
    }
    args->put_State(answer == PermissionAnswer::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// Handled must be set before any Report call, which otherwise fails, and
// cannot be taken back; the page's script waits for the handler only
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notificationreceivedeventargs.handled).
// A balloon that cannot be shown leaves the notification to the runtime.
void PageEvents::notificationReceived(ICoreWebView2NotificationReceivedEventArgs* args) {
    ComPtr<ICoreWebView2Notification> notification;
    const HWND window = view_.window();
    if (!window || view_.closing() || FAILED(args->get_Notification(notification.put())) || !notification) return;
    CoTaskString title, body;
    notification->get_Title(title.put());
    notification->get_Body(body.put());
    if (!iconImage_) iconImage_ = notificationAreaIcon(window);
    if (!showBalloon(window, iconImage_.get(), notificationIcon_, title.view(), body.view())) return;
    notificationIcon_ = true;
    if (FAILED(args->put_Handled(TRUE)) || FAILED(notification->ReportShown())) return;
    // One balloon at a time: the one it replaced is gone for its page.
    if (const auto earlier = std::exchange(notification_, notification)) earlier->ReportClosed();
    // The page's own close() needs no report back
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notification.closerequested).
    notificationClose_ =
        subscribe<&ICoreWebView2Notification::add_CloseRequested, &ICoreWebView2Notification::remove_CloseRequested>(
            notification.get(), [this](ICoreWebView2Notification* sender, IUnknown*) {
                if (sender == notification_.get()) dropNotification();
                return S_OK;
            });
}

// The balloon goes unclicked after a while, or by the user's own close: the
// notification is gone for the page as for the user, and so is the icon
// (https://learn.microsoft.com/en-us/windows/win32/api/shellapi/nf-shellapi-shell_notifyiconw).
void PageEvents::iconEvent(UINT event) {
    if (event == NIN_BALLOONUSERCLICK) notificationClicked();
    if (event != NIN_BALLOONTIMEOUT) return;
    if (const auto gone = std::exchange(notification_, {})) {
        dropNotification();
        gone->ReportClosed();
    }
}

// The window comes first, so that the page's click handler finds itself
// in front, as in a browser.
void PageEvents::notificationClicked() {
    const auto clicked = std::exchange(notification_, {});
    if (!clicked) return;
    dropNotification();
    view_.bringToFront();
    clicked->ReportClicked();
}

void PageEvents::dropNotification() {
    notificationClose_.reset();
    notification_.reset();
    if (std::exchange(notificationIcon_, false) && view_.window()) removeIcon(view_.window());
    iconImage_.reset();
}

}  // namespace shell::win32
