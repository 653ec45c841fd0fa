#include "gtk_bindings.h"

#include "gtk_own_origin.h"
#include "gtk_own_scripts.h"

namespace shell::gtk {
namespace {

constexpr const char* bridgeWorld = "bridge";
constexpr const char* bridgeHandler = "bridge";

// Forwards the page's binding calls to the native handler. It runs in an
// isolated script world, so foreign pages never see the handler at all.
constexpr const char* relayScript = R"((() => {
  const handler = window.webkit.messageHandlers.bridge;
  document.addEventListener("bridge:call", async (event) => {
    let reply;
    let id = null;
    try {
      id = JSON.parse(event.detail).id;
      reply = { id, value: await handler.postMessage(event.detail) };
    } catch (error) {
      reply = { id, error: String(error && error.message !== undefined ? error.message : error) };
    }
    document.dispatchEvent(new CustomEvent("bridge:reply", { detail: JSON.stringify(reply) }));
  });
})();
)";

}  // namespace

Error Bindings::attach(WebKitUserContentManager* content) {
    const gchar* const ownPages[] = {originPattern, nullptr};
    const std::string pageScript = bindingScript(bind_);
    const UserScriptPtr shim(webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ownPages, nullptr));
    webkit_user_content_manager_add_script(content, shim.get());
    const UserScriptPtr relay(webkit_user_script_new_for_world(relayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld,
                                                               ownPages, nullptr));
    webkit_user_content_manager_add_script(content, relay.get());
    handlers_.connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(onCall), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, bridgeHandler, bridgeWorld))
        return "nelze zaregistrovat obsluhu stránek";
    return {};
}

gboolean Bindings::onCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    const auto* bindings = static_cast<Bindings*>(self);
    // The handler lives in a world only our pages have; answering only
    // while one of ours is committed in the main window, with no load on
    // its way, also guards the moment another page takes over.
    const std::string page = bindings->mainPage_ ? bindings->mainPage_() : std::string();
    if (!g_str_has_prefix(page.c_str(), originUri)) {
        webkit_script_message_reply_return_error_message(reply, "not available on this page");
        return TRUE;
    }
    const GCharPtr message(jsc_value_to_string(value));
    const BindingResult result = callBound(bindings->bind_, message ? message.get() : "");
    if (!result.err.empty()) {
        webkit_script_message_reply_return_error_message(reply, result.err.c_str());
    } else {
        const GObjectPtr<JSCValue> text =
            adopt(jsc_value_new_string(jsc_value_get_context(value), result.value.c_str()));
        webkit_script_message_reply_return_value(reply, text.get());
    }
    return TRUE;
}

}  // namespace shell::gtk
