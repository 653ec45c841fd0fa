#include "win32_bindings.h"

#include <nlohmann/json.hpp>

#include "bindings.h"
#include "win32_load_failure_notice.h"
#include "win32_own_origin.h"
#include "win32_text.h"

namespace shell::win32 {

// Offers the bindings to the window's own top-level pages only, and relays
// their calls as web messages. Every other page gets nothing; the native
// side checks the sender's origin all the same.
std::wstring bindingsScript(const std::vector<BoundRecord>& records) {
    std::string script = "(() => {\n  if (window !== window.top || location.origin !== ";
    script += nlohmann::json(narrow(originUri.substr(0, originUri.size() - 1))).dump();
    script += R"() return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  document.addEventListener("bridge:call", (event) => webview.postMessage(event.detail));
  document.addEventListener("brikolt:probe-failed", (event) => {
    webview.postMessage(JSON.stringify({ network: String(event.detail) }));
  });
  webview.addEventListener("message", (event) => {
    let network;
    try {
      network = JSON.parse(event.data).network;
    } catch {}
    if (typeof network === "string") {
      document.dispatchEvent(new CustomEvent("brikolt:network", { detail: network }));
      return;
    }
    document.dispatchEvent(new CustomEvent("bridge:reply", { detail: event.data }));
  });
)";
    script += bindingScript(records);
    script += "})();\n";
    return widen(script);
}

EventSubscription answerBindings(ICoreWebView2* webView, const std::vector<BoundRecord>& records,
                                 ProbeFailed probeFailed) {
    return subscribe<&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived>(
        webView, [&records, probeFailed = std::move(probeFailed)](ICoreWebView2* sender,
                                                                  ICoreWebView2WebMessageReceivedEventArgs* args) {
            // Any page can post a message; only our own get an answer.
            CoTaskString source;
            if (FAILED(args->get_Source(source.put())) || !isOwnOrigin(source.view())) return S_OK;
            CoTaskString text;
            if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
            const std::string message = narrow(text.view());
            const nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
            if (call.is_object() && call.contains("network") && call["network"].is_string()) {
                if (!probeFailed) return S_OK;
                probeFailed(call["network"].get<std::string>(),
                            [view = ComPtr<ICoreWebView2>::share(sender)](const std::string& answer) {
                                // The page may have gone meanwhile; the answer is for ours only.
                                CoTaskString now;
                                if (FAILED(view->get_Source(now.put())) || !isOwnOrigin(now.view())) return;
                                view->PostWebMessageAsString(loaderMessage(answer).c_str());
                            });
                return S_OK;
            }
            nlohmann::json reply = {{"id", call.is_object() && call.contains("id") ? call["id"] : nullptr}};
            const BindingResult bound = callBound(records, message);
            if (bound.err.empty())
                reply["value"] = bound.value;
            else
                reply["error"] = bound.err;
            // The page may have gone meanwhile; the answer is for ours only.
            CoTaskString now;
            if (FAILED(sender->get_Source(now.put())) || !isOwnOrigin(now.view())) return S_OK;
            const std::wstring answer = widen(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            sender->PostWebMessageAsString(answer.c_str());
            return S_OK;
        });
}

}  // namespace shell::win32
