#pragma once

// One window of the process with its web view: a main window or a page's
// pop-up, made the same way. Each decides alike for its pages, through the
// parts attached to it: links and new windows (gtk_link_routing), keys
// (gtk_keys), the leave question (gtk_close_question), crashes, permissions,
// notifications and printing (gtk_page_events), downloads, the foreign-site
// bar, the offline notice and file drops.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "gobject_handles.h"
#include "gtk_close_question.h"
#include "gtk_file_drop.h"
#include "gtk_foreign_site_bar.h"
#include "gtk_keys.h"
#include "gtk_link_routing.h"
#include "gtk_load_failure_notice.h"
#include "gtk_nested_loops.h"
#include "gtk_notice_bar.h"
#include "gtk_page_events.h"
#include "gtk_view_widgets.h"
#include "gtk_web_store.h"
#include "shell.h"
#include "shell_texts.h"
#include "user_action.h"

namespace shell::gtk {

class View;

// What a view asks of the application around it.
struct ViewHost {
    // The page asks for a window of ours (the rules let it open): the new
    // window's view, related to the opener's, or null for none.
    std::function<WebKitWebView*(View& opener)> openPopup;
    // The user asks to close the window (its close button, Alt+F4).
    std::function<void(View&)> closeAsked;
    // The window has gone, once; the record may go after this returns.
    std::function<void(View&)> closed;
    // The window shows for the first time.
    std::function<void(View&)> shown;
    // A download of the window's bar has ended.
    std::function<void(View&)> downloadsEnded;
};

class View {
public:
    View(const Options& options, WebStore& store, ViewHost host);
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The main window, with `menu`'s bar, loading `first` in `content`'s
    // pages; `warmUp`, when not empty, is asked for and refused first (see
    // the definition). Shows once its first page has loaded.
    void openMain(WebKitUserContentManager* content, const std::string& first, const std::string& warmUp);
    // A pop-up of `opener`'s page: the view to hand to WebKit, which loads
    // the request into it; the window shows when WebKit says it is ready.
    WebKitWebView* openPopup(View& opener);

    void reload();
    void toggleMaximise();
    // Raises the window above the others and gives it the focus.
    void bringToFront();
    // Asks the page whether it may be left (see askMayClose()) and closes
    // the window once it may; `closed` hears whether it did.
    void askToClose(std::function<void(bool closed)> closed);
    // Asks the page whether it may be left (beforeunload): `answered(true)`
    // once it may go, `answered(false)` when the user stays. A page that
    // does not answer in time gets the user's question instead. The window
    // stays either way; closeNow() closes it.
    void askMayClose(std::function<void(bool mayClose)> answered);
    // Whether the page objects to being left, without asking the user:
    // `answered(true)` when it does, or does not answer in time.
    void queryUnsaved(std::function<void(bool unsaved)> answered);
    // The downloads that closing the window would cancel.
    std::size_t runningDownloads() const;
    // Closes the window at once, asking nobody. While a handler of the view
    // is inside a dialog's loop, its dialogs are ended first and the window
    // goes once that loop has returned.
    void closeNow();

    bool isOpen() const { return widgets_.window != nullptr; }
    bool hasShown() const { return loaded_; }
    GtkWindow* window() const { return widgets_.owner(); }
    // The page committed in the view; empty while a load is on its way.
    const std::string& committedUri() const { return committedUri_; }
    // A pop-up whose first page turned into a download gives it to its opener.
    View* downloadsGoTo();

    // While a modal box holds the grab, GTK drops the window manager's close
    // request before any handler sees it; take it here.
    bool takeCloseUnderGrab(GdkEvent* event);

private:
    // The window around the web view, with the parts attached. Nothing in it
    // can fail, so a pop-up WebKit asked for always gets its view.
    void build(bool withMenu);
    void connectView();
    void showWindow();
    Size mainWindowSize() const;

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onEndDialogs(gpointer self);
    static gboolean onLoopsOver(gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void onViewClose(WebKitWebView*, gpointer self);
    static void onReadyToShow(WebKitWebView*, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    const Options& options_;
    WebStore& store_;
    ViewHost host_;
    bool popup_ = false;              // opened for a page, not by the program
    View* opener_ = nullptr;          // a pop-up's, while both are open
    std::vector<View*> popups_;       // opened from this one and still open
    GObjectPtr<WebKitWebView> view_;  // ours until the record goes, so the parts' handlers can be taken off
    ViewWidgets widgets_;
    std::string committedUri_;
    bool loaded_ = false;
    bool everCommitted_ = false;
    bool maximised_ = false;
    bool closedByDownload_ = false;
    bool closeAfterLoops_ = false;  // closeNow() came while a handler's loop ran
    SourceId endDialogs_;
    SourceId closeAfterLoopsSource_;
    NestedLoops loops_;
    UserAction userAction_;
    NoticeBar notice_{texts::noticeBarName};
    LoadFailureNotice failureNotice_;
    ForeignSiteBar siteBar_{options_.service};
    FileDrop fileDrop_{options_.service, widgets_};
    CloseQuestion closeQuestion_{widgets_, loops_, userAction_};
    LinkRouting links_;
    Keys keys_;
    PageEvents pageEvents_;
    SignalHandlers handlers_;  // the record's own on the web view
};

}  // namespace shell::gtk
