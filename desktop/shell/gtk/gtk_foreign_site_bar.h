#pragma once

// The bar above a page outside the service.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gobject_handles.h"
#include "gtk_load_failure_notice.h"
#include "gtk_notice_bar.h"
#include "shell.h"
#include "shell_texts.h"
#include "user_action.h"

namespace shell::gtk {

// A bar above the page while the window shows a top-level page outside the
// service: it names the host (or says the page's origin is unknown) and
// says when the connection is not secure, with "Otevřít v prohlížeči" and
// "Zpět do služby". It only informs: every
// navigation goes ahead as before, so sign-in pages of identity providers
// work in the window. A window's first blank page is judged by its
// document's origin, which the page is asked for once it is committed.
class ForeignSiteBar {
public:
    explicit ForeignSiteBar(const ServiceOptions& service);
    ForeignSiteBar(const ForeignSiteBar&) = delete;
    ForeignSiteBar& operator=(const ForeignSiteBar&) = delete;
    ~ForeignSiteBar();

    GtkWidget* widget() const { return bar_.widget(); }
    // After `failure` has been attached to the view: a failed load's notice
    // shows no bar. The view must outlive the bar; asking the page for its
    // origin ends `userAction` (see user_action.h).
    void attach(WebKitWebView* view, const LoadFailureNotice& failure, UserAction& userAction);

private:
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void onBlankOrigin(GObject* source, GAsyncResult* result, gpointer self);
    void show(const std::string& uri, bool first, const std::string& blankOrigin);
    void askBlankOrigin();
    void openInBrowser();
    void backToService();

    const ServiceOptions& service_;
    NoticeBar bar_{texts::foreignSiteBarName, false};
    WebKitWebView* view_ = nullptr;
    const LoadFailureNotice* failure_ = nullptr;
    UserAction* userAction_ = nullptr;
    GObjectPtr<GCancellable> originQuery_;  // the blank page's origin on its way
    std::string page_;                      // the foreign page's address while the bar shows
    bool committed_ = false;                // the view has committed a page before
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
