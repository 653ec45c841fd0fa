#pragma once

// One window of the process with its web view: a main window or a page's
// pop-up, made the same way. Each decides alike for its pages: links, new
// windows, downloads, permissions and notifications, the foreign-site bar,
// the offline notice, crash recovery and the leave question.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "gtk_parts.h"
#include "new_window.h"
#include "shell.h"
#include "user_action.h"
#include "web_rules.h"

namespace shell::gtk {

class GtkView;

// What a view asks of the window set it belongs to.
struct ViewHooks {
    // The page asks for a window of ours (the rules let it open): the new
    // window's view, related to the opener's, or null for none.
    std::function<WebKitWebView*(GtkView& opener)> newWindow;
    // The user asks to close the window (its close button, Alt+F4).
    std::function<void(GtkView&)> closeRequested;
    // The window has gone, once; the record may go after this returns.
    std::function<void(GtkView&)> closed;
    // The window shows for the first time.
    std::function<void(GtkView&)> shown;
};

class GtkView {
public:
    GtkView(const Options& options, WebStore& store, ViewHooks hooks);
    GtkView(const GtkView&) = delete;
    GtkView& operator=(const GtkView&) = delete;
    ~GtkView();

    // The main window, with `menu`'s bar, loading `first` in `content`'s
    // pages; `warmUp`, when not empty, is asked for and refused first (see
    // the definition). Shows once its first page has loaded.
    Error openMain(WebKitUserContentManager* content, const std::string& first, const std::string& warmUp);
    // A pop-up of `opener`'s page: the view to hand to WebKit, which loads
    // the request into it; the window shows when WebKit says it is ready.
    WebKitWebView* openPopup(GtkView& opener);

    void reload();
    void toggleMaximise();
    // Raises the window above the others and gives it the focus.
    void present();
    // Asks the page whether it may be left (beforeunload): `answered(true)`
    // once it may go, `answered(false)` when the user stays. A page that
    // does not answer in time gets the user's question instead. The window
    // stays either way; destroy() closes it.
    void askToClose(std::function<void(bool mayGo)> answered);
    void destroy();

    bool isOpen() const { return window_ != nullptr; }
    bool hasShown() const { return loaded_; }
    GtkWindow* window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
    // The page committed in the view; empty while a load is on its way.
    const std::string& committedUri() const { return committedUri_; }
    // A pop-up whose first page turned into a download gives it to its opener.
    GtkView* downloadsGoTo();

    // While a modal box holds the grab, GTK drops the window manager's close
    // request before any handler sees it; take it here.
    bool takeCloseUnderGrab(GdkEvent* event);

private:
    Error build(bool withMenu);
    void connectView();
    void showWindow();
    void placeOver(GtkView& opener);
    void answerClose(bool mayGo);
    void dropNotRespondingQuestion();
    void armCloseTimer();
    void cancelCloseTimer();
    void handOff(const std::string& uri);
    void askToOpen(const std::string& uri);
    void queueLink(const std::string& uri, LinkAction what);
    void goBack();
    void goForward();
    void addKeys();

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void onViewClose(WebKitWebView*, gpointer self);
    static gboolean onCloseTimeout(gpointer self);
    static void onLeaveAnswer(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void onReadyToShow(WebKitWebView*, gpointer self);
    static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self);
    static gboolean onPendingLinks(gpointer self);
    static gboolean onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer self);
    static gboolean onUnhandledKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onUserAction(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean onHistoryKey(GtkAccelGroup*, GObject*, guint key, GdkModifierType, gpointer self);
    static gboolean onReloadKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);

    const Options& options_;
    WebStore& store_;
    ViewHooks hooks_;
    GtkView* opener_ = nullptr;     // a pop-up's, while both are open
    std::vector<GtkView*> popups_;  // opened from this one and still open
    GtkWidget* window_ = nullptr;
    GObjectPtr<WebKitWebView> view_;  // ours until the record goes, so handlers can be taken off
    NoticeBar notice_;
    LoadFailureNotice failureNotice_;
    ForeignSiteBar siteBar_{options_.service};
    FileDrop fileDrop_;
    UserAction userAction_;
    bool loaded_ = false;
    bool everCommitted_ = false;
    std::string warmUp_;  // the address of the warm-up load until it has been refused
    bool maximised_ = false;
    std::function<void(bool)> closeAnswer_;  // set while the page is asked whether it may go
    guint closeTimer_ = 0;
    GObjectPtr<GCancellable> closeQuery_;  // the page's answer on its way
    GtkWidget* notResponding_ = nullptr;   // the question whether to close without the page's answer
    guint linkIdle_ = 0;
    gint64 lastTermination_ = 0;
    bool reloadedAfterCrash_ = false;  // the next commit tells the user why the page reloaded
    std::vector<std::pair<std::string, LinkAction>> pendingLinks_;
    std::string committedUri_;
    bool linkQuestionOpen_ = false;
    bool closedByDownload_ = false;
};

}  // namespace shell::gtk
