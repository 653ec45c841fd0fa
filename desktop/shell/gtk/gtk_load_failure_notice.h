#pragma once

// The window's own page in place of WebKit's error page.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <utility>

#include "gobject_handles.h"
#include "load_failure_page.h"

namespace shell::gtk {

// Shows the window's own page in place of WebKit's error page when a web
// page cannot be loaded, and loads it again by itself while its server is
// unreachable: at once when the network comes back, else at growing intervals.
class LoadFailureNotice {
public:
    LoadFailureNotice() = default;
    LoadFailureNotice(const LoadFailureNotice&) = delete;
    LoadFailureNotice& operator=(const LoadFailureNotice&) = delete;
    ~LoadFailureNotice();

    // Before the view's other decide-policy handlers are connected: the
    // notice's own "Zkusit znovu" link is taken here. The view must outlive
    // the notice.
    void attach(WebKitWebView* view);
    // Whether the view shows the notice now (from its commit on).
    bool showing() const { return shown_.has_value(); }
    // Whether the notice is on its way to replace a page whose load failed:
    // that page was allowed to be left already.
    bool replacing() const { return pending_.has_value() || formQuery_ != nullptr; }

private:
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);
    static gboolean onRetryTime(gpointer self);
    static void onFormTaken(GObject* source, GAsyncResult* result, gpointer self);

    void show(LoadFailure failure, const std::string& uri, UnreachableCause cause = UnreachableCause::Connection);
    void retry();
    void takeForm(const std::string& uri, UnreachableCause cause);
    void askToResubmit();
    void dropQuestion();
    void resubmit();

    WebKitWebView* view_ = nullptr;
    GObjectPtr<GNetworkMonitor> monitor_;
    std::string failedUri_;
    std::string backUri_;                 // where the insecure notice's "Zpět" leads; empty for nowhere
    std::optional<LoadFailure> pending_;  // the notice's own load, until it commits
    std::optional<LoadFailure> shown_;    // what the view shows; none while it shows a page
    int attempt_ = 0;
    bool retrying_ = false;  // a load of the failed address is on its way
    // The top-level form submission (POST) on its way, and whether the notice
    // stands for a failed one: what it sent, as the page's fields held it.
    std::string submittedUri_;
    bool submission_ = false;
    bool resubmitting_ = false;
    std::string form_;
    std::pair<std::string, UnreachableCause> pendingForm_;
    GObjectPtr<GCancellable> formQuery_;
    bool asking_ = false;
    GtkWidget* question_ = nullptr;  // "Odeslat formulář znovu?"
    SourceId timer_;
    SignalHandlers handlers_;  // after monitor_: taken off before it goes
};

}  // namespace shell::gtk
