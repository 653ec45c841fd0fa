#include "gtk_load_failure_notice.h"

namespace shell::gtk {
namespace {

// What kind of failure an error of a page load is; none for those that are
// no failure of the server's (a load stopped or refused on purpose, a
// download) and for those WebKit's own page explains.
std::optional<LoadFailure> failureOf(const GError* error) {
    if (error->domain == G_TLS_ERROR) return LoadFailure::Insecure;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::Unreachable;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CONNECTION_CLOSED:  // reset by the peer
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_PARTIAL_INPUT:  // the connection ended before the answer did
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_PROXY_FAILED: return LoadFailure::Unreachable;
            default: return std::nullopt;
        }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)
        return LoadFailure::Unreachable;
    return std::nullopt;
}

// The page "Zpět" leads to from a notice that takes `failedUri`'s place: the
// page on screen when the load failed, or the one before it when that load
// was of the page itself. Only a web page: back on the window's own loader
// the service would be asked again, and fail again.
std::string backUriOf(WebKitWebView* view, const std::string& failedUri) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(history);
    const gchar* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    if (uri && failedUri == uri) {
        WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(history);
        uri = back ? webkit_back_forward_list_item_get_uri(back) : nullptr;
    }
    return uri && failedUri != uri && showsLoadFailurePage(uri) ? uri : "";
}

}  // namespace

void LoadFailureNotice::attach(WebKitWebView* view) {
    view_ = view;
    handlers_.connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    handlers_.connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    handlers_.connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), this);
    handlers_.connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    // The view goes with the window, before the program ends: no retry after it.
    handlers_.connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                          auto* notice = static_cast<LoadFailureNotice*>(self);
                          notice->timer_.reset();
                          notice->shown_.reset();
                          notice->view_ = nullptr;
                      }),
                      this);
    monitor_ = GObjectPtr<GNetworkMonitor>(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default())));
    handlers_.connect(monitor_.get(), "network-changed", G_CALLBACK(onNetworkChanged), this);
}

gboolean LoadFailureNotice::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    const std::optional<LoadFailure> failure = failureOf(error);
    if (!failure || !uri || !showsLoadFailurePage(uri)) {
        notice->pending_.reset();  // the notice's own load, when it was one, was stopped
        return FALSE;
    }
    notice->show(*failure, uri);
    return TRUE;
}

gboolean LoadFailureNotice::onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (!uri || !showsLoadFailurePage(uri)) return FALSE;
    notice->show(LoadFailure::Insecure, uri);
    return TRUE;
}

void LoadFailureNotice::show(LoadFailure failure, const std::string& uri) {
    // A retry that failed in the same way waits longer before the next one.
    const bool again = shown_ == LoadFailure::Unreachable && failure == LoadFailure::Unreachable && uri == failedUri_;
    attempt_ = again ? attempt_ + 1 : 0;
    timer_.reset();
    failedUri_ = uri;
    backUri_ = failure == LoadFailure::Insecure ? backUriOf(view_, uri) : "";
    pending_ = failure;
    // Shown as the failed address itself, as WebKit shows its own error
    // page: it takes that address's place in the history, Back leaves it,
    // and a reload loads the address again. The page has no origin of the
    // server's.
    const std::string page = loadFailurePage(failure, uri, backUri_);
    webkit_web_view_load_alternate_html(view_, page.c_str(), uri.c_str(), nullptr);
}

void LoadFailureNotice::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    notice->shown_ = notice->pending_;
    notice->pending_.reset();
    notice->timer_.reset();
    if (notice->shown_ == LoadFailure::Unreachable) {
        notice->timer_ = SourceId(
            g_timeout_add_seconds(static_cast<guint>(retryDelaySeconds(notice->attempt_)), onRetryTime, notice));
    } else if (!notice->shown_) {
        notice->attempt_ = 0;
    }
}

// "Zkusit znovu" is a link to the failed address: taken as a reload, which
// keeps the history as it is. "Zpět" is a link to the page before: taken as
// a step back, so the notice stays behind in the history as it would in a
// browser.
gboolean LoadFailureNotice::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (!notice->shown_ || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || !uri)
        return FALSE;
    if (notice->shown_ == LoadFailure::Unreachable && notice->failedUri_ == uri) {
        webkit_policy_decision_ignore(decision);
        notice->retry();
        return TRUE;
    }
    if (notice->shown_ == LoadFailure::Insecure && !notice->backUri_.empty() && notice->backUri_ == uri &&
        webkit_web_view_can_go_back(view)) {
        webkit_policy_decision_ignore(decision);
        webkit_web_view_go_back(view);
        return TRUE;
    }
    return FALSE;
}

void LoadFailureNotice::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (available && notice->view_ && notice->shown_ == LoadFailure::Unreachable &&
        !webkit_web_view_is_loading(notice->view_))
        notice->retry();
}

// The timer's last run: its source goes once this returns.
gboolean LoadFailureNotice::onRetryTime(gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    notice->timer_.release();
    if (notice->shown_ == LoadFailure::Unreachable) notice->retry();
    return G_SOURCE_REMOVE;
}

void LoadFailureNotice::retry() {
    timer_.reset();
    if (view_) webkit_web_view_reload(view_);
}

}  // namespace shell::gtk
