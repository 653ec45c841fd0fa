#pragma once

// What a view's page does by itself, and what the view does about it: its
// process ending or hanging, its requests for permissions, its
// notifications, and its alert, confirm and prompt.

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string_view>
#include <vector>

#include "com_handles.h"
#include "crash_recovery.h"
#include "webview_handlers.h"
#include "win32_gdi.h"

namespace shell::win32 {

class View;
class Questions;
class CloseQuestion;

// The page's notifications show as a balloon of an icon the view's window
// puts in the notification area; the icon reports to the window with this
// message, wParam the icon's id and lParam's low word the event
// (NIN_BALLOONUSERCLICK when the user clicks the balloon).
constexpr UINT notificationIconMessage = WM_APP + 16;
constexpr UINT notificationIconId = 1;

// The icon of `window`'s program at the notification area's size, the small
// icon's for the window's DPI; the system's application icon when the
// program has none.
OwnedIcon notificationAreaIcon(HWND window);

class PageEvents {
public:
    PageEvents(View& view, Questions& questions, CloseQuestion& closeQuestion)
        : view_(view), questions_(questions), closeQuestion_(closeQuestion) {}
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    void listen(ICoreWebView2* webView, std::vector<EventSubscription>& events);
    // A new document takes the view: the runtime's error page (`errorPage`)
    // too, one that no navigation announced (`unannounced`) among them.
    void documentLoading(bool errorPage, bool unannounced);
    // A navigation completed with a page: one that loads answers again.
    void pageLoaded();
    // The page's process ended and no document of the user's has come since:
    // what completes meanwhile is the runtime's error page in its place.
    bool crashPageShown() const { return crashed_; }
    // The notification area's icon reported `event` (lParam's low word).
    void iconEvent(UINT event);
    // The page's notification is gone with its window or web view.
    void dropNotification();

private:
    void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void showUnresponsive();
    void askWhetherAnswering();
    void hideUnresponsive();
    void reloadFromNotice();
    void scriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    void permissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
    void notificationReceived(ICoreWebView2NotificationReceivedEventArgs* args);
    void notificationClicked();

    View& view_;
    Questions& questions_;
    CloseQuestion& closeQuestion_;
    // The page's process, and the browser's, going down.
    CrashRecovery pageCrashes_, browserCrashes_;
    // The page was reloaded after its process ended: the next document says so.
    bool reloadedAfterCrash_ = false;
    // The page's process ended: the runtime's error page that takes the
    // dead page's place is no document of the user's.
    bool crashed_ = false;
    // The notice for a page that does not respond is shown.
    bool unresponsiveShown_ = false;
    // The question to the busy page whether it answers again, while one is
    // on its way; letting go of it makes a late answer count for nothing.
    std::shared_ptr<void> answering_;
    // The page's latest notification, the one the balloon shows; its icon is
    // in the notification area while there is one.
    ComPtr<ICoreWebView2Notification> notification_;
    EventSubscription notificationClose_;
    bool notificationIcon_ = false;
    OwnedIcon iconImage_;  // the notification area's icon, while it is there
};

}  // namespace shell::win32
