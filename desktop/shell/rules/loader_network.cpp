#include "loader_network.h"

namespace shell {
namespace {

// A JSON string literal of ASCII-safe `text` (the messages below are ours).
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string probeFailedAnswer(UnreachableCause cause, bool networkAvailable) {
    return std::string("{\"online\":") + (networkAvailable ? "true" : "false") +
           ",\"cause\":" + (cause == UnreachableCause::Service ? "\"service\"" : "\"connection\"") +
           ",\"delays\":" + retryDelaysJson() + "}";
}

std::string networkBackMessage() { return "{\"online\":true,\"back\":true}"; }

std::string networkEventScript(std::string_view message) {
    return "document.dispatchEvent(new CustomEvent(" + quoted(networkEvent) + ", { detail: " + quoted(message) +
           " }));";
}

}  // namespace shell
