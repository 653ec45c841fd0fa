#include "gtk_load_failure_notice.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "gtk_message_dialog.h"
#include "gtk_own_scripts.h"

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

// How the connection failed, for whose fault the notice names.
ConnectionError connectionErrorOf(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR) return ConnectionError::NameNotResolved;
    if (error->domain != G_IO_ERROR) return ConnectionError::Other;
    switch (error->code) {
        case G_IO_ERROR_HOST_NOT_FOUND: return ConnectionError::NameNotResolved;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return ConnectionError::NoRoute;
        case G_IO_ERROR_CONNECTION_REFUSED: return ConnectionError::Refused;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT: return ConnectionError::Reset;
        case G_IO_ERROR_TIMED_OUT: return ConnectionError::TimedOut;
        default: return ConnectionError::Other;
    }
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

// Keeps what the page's last form submission sent, in our own world: a
// failed one is sent again from it. Only text fields; a file cannot be
// chosen again for the user.
constexpr const char* submissionRecorder = R"((() => {
  document.addEventListener("submit", (event) => {
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const fields = [];
    for (const [name, value] of new FormData(form)) if (typeof value === "string") fields.push([name, value]);
    const by = event.submitter;
    if (by && by.name) fields.push([by.name, by.value || ""]);
    window.brikoltSubmission = JSON.stringify({ enctype: form.enctype, fields });
  }, true);
})();
)";

constexpr const char* takeSubmission = "window.brikoltSubmission || ''";

// Sends the recorded submission again to the address that failed.
constexpr const char* resubmitScript = R"((record, action) => {
  const form = document.createElement("form");
  form.method = "post";
  form.action = action;
  form.enctype = record.enctype || "application/x-www-form-urlencoded";
  for (const [name, value] of record.fields || []) {
    const input = document.createElement("input");
    input.type = "hidden";
    input.name = name;
    input.value = value;
    form.appendChild(input);
  }
  document.body.appendChild(form);
  HTMLFormElement.prototype.submit.call(form);
})";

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
                          if (notice->formQuery_) g_cancellable_cancel(notice->formQuery_.get());
                          notice->dropQuestion();
                          notice->view_ = nullptr;
                      }),
                      this);
    // The windows share their content manager: the recorder goes into it once.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    if (!g_object_get_data(G_OBJECT(content), "brikolt-submission-recorder")) {
        const UserScriptPtr recorder(webkit_user_script_new_for_world(
            submissionRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            shellWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, recorder.get());
        g_object_set_data(G_OBJECT(content), "brikolt-submission-recorder", GINT_TO_POINTER(1));
    }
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
    const bool network = !notice->monitor_ || g_network_monitor_get_network_available(notice->monitor_.get());
    const UnreachableCause cause = unreachableCause(connectionErrorOf(error), network);
    const bool fromNotice = notice->shown_ && notice->failedUri_ == uri;
    if (*failure == LoadFailure::Unreachable && notice->submittedUri_ == uri && !fromNotice) {
        // The form's page is still there: what it sent is taken from it first.
        notice->takeForm(uri, cause);
        return TRUE;
    }
    notice->show(*failure, uri, cause);
    return TRUE;
}

void LoadFailureNotice::takeForm(const std::string& uri, UnreachableCause cause) {
    if (formQuery_) g_cancellable_cancel(formQuery_.get());
    formQuery_ = adopt(g_cancellable_new());
    pendingForm_ = {uri, cause};
    webkit_web_view_evaluate_javascript(view_, takeSubmission, -1, shellWorld, nullptr, formQuery_.get(), onFormTaken,
                                        this);
}

void LoadFailureNotice::onFormTaken(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer reply = finishScript(source, result);
    if (reply.cancelled) return;  // the record may be gone
    auto* notice = static_cast<LoadFailureNotice*>(self);
    notice->formQuery_.reset();
    const GCharPtr text(reply.value && jsc_value_is_string(reply.value.get()) ? jsc_value_to_string(reply.value.get())
                                                                              : nullptr);
    notice->form_ = text && *text.get() ? text.get() : "{}";
    const auto [uri, cause] = std::move(notice->pendingForm_);
    notice->submittedUri_ = uri;
    notice->show(LoadFailure::Unreachable, uri, cause);
}

gboolean LoadFailureNotice::onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (!uri || !showsLoadFailurePage(uri)) return FALSE;
    notice->show(LoadFailure::Insecure, uri);
    return TRUE;
}

void LoadFailureNotice::show(LoadFailure failure, const std::string& uri, UnreachableCause cause) {
    // A retry that failed in the same way waits longer before the next one.
    const bool again = shown_ == LoadFailure::Unreachable && failure == LoadFailure::Unreachable && uri == failedUri_;
    attempt_ = again ? attempt_ + 1 : 0;
    timer_.reset();
    retrying_ = false;
    // A retry of a submission is one too, whatever its own navigation says.
    submission_ = (again && submission_) || (submittedUri_ == uri);
    submittedUri_.clear();
    failedUri_ = uri;
    backUri_ = failure == LoadFailure::Insecure ? backUriOf(view_, uri) : "";
    pending_ = failure;
    // Shown as the failed address itself, as WebKit shows its own error
    // page: it takes that address's place in the history, Back leaves it,
    // and a reload loads the address again. The page has no origin of the
    // server's.
    const std::string page = loadFailurePage(failure, uri, backUri_, cause);
    webkit_web_view_load_alternate_html(view_, page.c_str(), uri.c_str(), nullptr);
}

void LoadFailureNotice::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    if (event == WEBKIT_LOAD_FINISHED) notice->retrying_ = false;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    notice->shown_ = notice->pending_;
    notice->pending_.reset();
    notice->timer_.reset();
    notice->retrying_ = false;
    if (!notice->shown_) notice->submission_ = false;
    if (notice->shown_ && retriesByItself(*notice->shown_, notice->submission_)) {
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
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    // The top-level submission on its way, should it fail.
    const gchar* method = webkit_uri_request_get_http_method(request);
    if (uri && method && g_ascii_strcasecmp(method, "POST") == 0)
        notice->submittedUri_ = uri;
    else if (!notice->resubmitting_)
        notice->submittedUri_.clear();
    notice->resubmitting_ = false;
    if (!notice->shown_) return FALSE;
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || !uri)
        return FALSE;
    if (notice->shown_ == LoadFailure::Unreachable && notice->failedUri_ == uri) {
        webkit_policy_decision_ignore(decision);
        if (notice->submission_)
            notice->askToResubmit();
        else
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
    if (available && notice->view_ && notice->shown_ && retriesByItself(*notice->shown_, notice->submission_))
        notice->retry();
}

// The timer's last run: its source goes once this returns.
gboolean LoadFailureNotice::onRetryTime(gpointer self) {
    auto* notice = static_cast<LoadFailureNotice*>(self);
    notice->timer_.release();
    if (notice->shown_ && retriesByItself(*notice->shown_, notice->submission_)) notice->retry();
    return G_SOURCE_REMOVE;
}

// One load of the failed address at a time: the network monitor reports a
// change several times as routes come back, and a timer may fall due
// meanwhile; the load on its way decides.
void LoadFailureNotice::retry() {
    timer_.reset();
    if (!view_ || retrying_ || webkit_web_view_is_loading(view_)) return;
    retrying_ = true;
    webkit_web_view_reload(view_);
}

// A reload of the notice would load the address with a plain GET: the
// submission is sent again as the page sent it, from the fields it held,
// once the user has agreed. Files chosen in it are not kept.
void LoadFailureNotice::askToResubmit() {
    if (!view_ || retrying_ || asking_) return;
    asking_ = true;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    GtkWindow* owner = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    question_ = showMessageDialog(owner, resubmitQuestion(), [this](const DialogChoice& choice) {
        dropQuestion();
        if (agreed(choice)) resubmit();
    });
    // Gone with its window, the pointer goes too.
    g_object_add_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
}

void LoadFailureNotice::dropQuestion() {
    asking_ = false;
    GtkWidget* question = std::exchange(question_, nullptr);
    if (!question) return;
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question_));
    gtk_widget_destroy(question);
}

void LoadFailureNotice::resubmit() {
    if (!view_ || !shown_ || !submission_ || retrying_ || webkit_web_view_is_loading(view_)) return;
    retrying_ = true;
    resubmitting_ = true;
    // The notice's own document has no address of the server's: the action is named.
    const std::string script =
        "(" + std::string(resubmitScript) + ")(" + form_ + ", " + nlohmann::json(failedUri_).dump() + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, shellWorld, nullptr, nullptr, nullptr, nullptr);
}

LoadFailureNotice::~LoadFailureNotice() {
    if (formQuery_) g_cancellable_cancel(formQuery_.get());
    dropQuestion();
}

}  // namespace shell::gtk
