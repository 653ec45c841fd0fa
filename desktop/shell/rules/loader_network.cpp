/*
 * Writes by hand the JSON texts the start page hears about the network; only booleans, fixed words
 * and numbers go in, so nothing needs escaping.
 */
#include "loader_network.h"

namespace shell {

std::string probeFailedAnswer(UnreachableCause cause, bool networkAvailable) {
    return std::string("{\"online\":") + (networkAvailable ? "true" : "false") +
           ",\"cause\":" + (cause == UnreachableCause::Service ? "\"service\"" : "\"connection\"") +
           ",\"delays\":" + retryDelaysJson() + "}";
}

std::string networkBackMessage() { return "{\"online\":true,\"back\":true}"; }

}  // namespace shell
