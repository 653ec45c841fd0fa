/*
 * Finds out why the start page's probe failed and tells the page, then lets it know when the
 * network is back. The relay script turns the page's DOM event into a message for onMessage, which
 * either parks the reply in `waiting_` or starts a reachability look that ends in onReached.
 * onNetworkChanged answers the parked replies. A reply answered later is held by a reference of
 * its own, given back after the answer or, for parked ones, by the destructor.
 */
#include "gtk_loader_network.h"

#include <string>

#include "gtk_own_origin.h"
#include "gtk_own_scripts.h"
#include "loader_network.h"

namespace shell::gtk {
namespace {

constexpr const char* networkWorld = "brikolt-network";
// Also spelled out in the relay script and in the signal's detail in attach: the three must change
// together, or messages reach nobody.
constexpr const char* networkHandler = "network";
constexpr const char* waitMessage = "wait";

// Carries a failed probe's server to the handler and its answer back; then
// waits, once per page, for the network to come back.
constexpr const char* relayScript = R"((() => {
  const handler = window.webkit.messageHandlers.network;
  const tell = (message) => document.dispatchEvent(new CustomEvent("brikolt:network", { detail: message }));
  let waiting = false;
  document.addEventListener("brikolt:probe-failed", async (event) => {
    try {
      tell(await handler.postMessage(String(event.detail)));
      if (waiting) return;
      waiting = true;
      const back = await handler.postMessage("wait");
      waiting = false;
      tell(back);
    } catch {
      waiting = false;
    }
  });
})();
)";

// Drops no reference to `reply`: a caller that took one gives it back itself.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    const GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// What a look at the server's reachability says of the connection: reached
// means the server's machine has a way to it, so its silence is its own.
ConnectionError reachErrorOf(const GError* error) {
    if (!error) return ConnectionError::Refused;
    if (error->domain == G_RESOLVER_ERROR) return ConnectionError::NameNotResolved;
    // Error codes are plain numbers that repeat between domains, so the domain is compared first.
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_HOST_UNREACHABLE || error->code == G_IO_ERROR_NETWORK_UNREACHABLE))
        return ConnectionError::NoRoute;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_HOST_NOT_FOUND)
        return ConnectionError::NameNotResolved;
    return ConnectionError::Other;
}

struct ReachQuery {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
};

void onReached(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReachQuery> query(static_cast<ReachQuery*>(data));
    auto* monitor = G_NETWORK_MONITOR(source);
    GError* raw = nullptr;
    // The returned flag is left aside: a null error already means the server can be reached.
    g_network_monitor_can_reach_finish(monitor, result, &raw);
    const GErrorPtr error(raw);
    // Read after the look has ended, since the network may have changed while it ran.
    const bool available = g_network_monitor_get_network_available(monitor);
    answer(query->reply, query->context.get(),
           probeFailedAnswer(unreachableCause(reachErrorOf(error.get()), available), available));
    webkit_script_message_reply_unref(query->reply);
}

}  // namespace

LoaderNetwork::~LoaderNetwork() {
    // Taken off first, so that no signal touches the list while its references are dropped.
    handlers_.clear();
    for (const Waiting& waiting : waiting_) webkit_script_message_reply_unref(waiting.reply);
}

Error LoaderNetwork::attach(WebKitUserContentManager* content) {
    const gchar* const ownPages[] = {originPattern, nullptr};
    const UserScriptPtr relay(webkit_user_script_new_for_world(relayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               networkWorld, ownPages, nullptr));
    webkit_user_content_manager_add_script(content, relay.get());
    monitor_ = GObjectPtr<GNetworkMonitor>(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default())));
    handlers_.connect(monitor_.get(), "network-changed", G_CALLBACK(onNetworkChanged), this);
    // Connected before the handler is registered, so that no message can arrive with nobody
    // listening.
    handlers_.connect(content, "script-message-with-reply-received::network", G_CALLBACK(onMessage), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, networkHandler, networkWorld))
        return "nelze zaregistrovat obsluhu úvodní stránky";
    return {};
}

// TRUE on each path tells WebKit that the reply is taken care of, now or later.
gboolean LoaderNetwork::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    auto* network = static_cast<LoaderNetwork*>(self);
    const GCharPtr text(jsc_value_to_string(value));
    const std::string message = text ? text.get() : "";
    if (message == waitMessage) {
        network->waiting_.push_back({webkit_script_message_reply_ref(reply),
                                     GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))))});
        return TRUE;
    }
    GError* raw = nullptr;
    const GObjectPtr<GSocketConnectable> server = adopt(g_network_address_parse_uri(message.c_str(), 80, &raw));
    const GErrorPtr error(raw);
    // There is no server to look for, but the script still awaits an answer, so it gets the
    // general cause at once.
    if (!server) {
        const bool available = g_network_monitor_get_network_available(network->monitor_.get());
        answer(reply, jsc_value_get_context(value), probeFailedAnswer(UnreachableCause::Connection, available));
        return TRUE;
    }
    auto* query = new ReachQuery{webkit_script_message_reply_ref(reply),
                                 GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))))};
    // The query carries all that onReached uses and nothing of this object, so a look still
    // running when the object goes can end by itself.
    g_network_monitor_can_reach_async(network->monitor_.get(), server.get(), nullptr, onReached, query);
    return TRUE;
}

void LoaderNetwork::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* network = static_cast<LoaderNetwork*>(self);
    if (!available || network->waiting_.empty()) return;
    // Emptied before anyone is answered, so each reply is used once. When the monitor reports the
    // same return three times, the first call answers the pages and the other two find an empty
    // list.
    const std::vector<Waiting> waiting = std::move(network->waiting_);
    network->waiting_.clear();
    for (const Waiting& page : waiting) {
        answer(page.reply, page.context.get(), networkBackMessage());
        webkit_script_message_reply_unref(page.reply);
    }
}

}  // namespace shell::gtk
