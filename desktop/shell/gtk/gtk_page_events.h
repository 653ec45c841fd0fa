#pragma once

// What a view's page goes through besides its loads: its web process ending,
// its permission requests, notifications, printing and its alert, confirm
// and prompt.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "crash_recovery.h"
#include "gobject_handles.h"
#include "gtk_close_question.h"
#include "gtk_desktop_notifications.h"
#include "gtk_nested_loops.h"
#include "gtk_notice_bar.h"
#include "gtk_script_dialogs.h"
#include "gtk_view_widgets.h"
#include "print_allowance.h"
#include "shell.h"
#include "user_action.h"

namespace shell::gtk {

// What the page events ask of their view.
struct PageEventsHost {
    std::function<void()> showWindow;  // shows the window, if it has not shown yet
    std::function<void()> reload;      // the user reloads the page
};

class PageEvents {
public:
    // `committedUri` is the page committed in the window (empty while a load
    // is on its way), as the view keeps it.
    PageEvents(const ViewWidgets& widgets, const Options& options, const std::string& committedUri, NoticeBar& notice,
               CloseQuestion& closeQuestion, NestedLoops& loops, UserAction& userAction, PageEventsHost host);
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    void attach();
    // A page has committed: the notice bar tells why it was reloaded, when
    // a crash did it, or goes.
    void committed();

private:
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self);
    static gboolean onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer self);
    static gboolean onPressForPrint(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

    const ViewWidgets& widgets_;
    const Options& options_;
    const std::string& committedUri_;
    NoticeBar& notice_;
    CloseQuestion& closeQuestion_;
    NestedLoops& loops_;
    UserAction& userAction_;
    PageEventsHost host_;
    CrashRecovery crashes_;
    bool reloadedAfterCrash_ = false;  // the next commit tells the user why the page reloaded
    std::string crashedUri_;           // the page that crashed again, while the window shows so
    bool crashPageDue_ = false;        // the next commit is that page's
    PrintAllowance printAllowance_;
    ScriptDialogs scriptDialogs_;
    DesktopNotifications notifications_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
