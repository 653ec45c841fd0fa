#pragma once

// What the window's own start page hears from the shell about the network:
// why its probe of the server failed, when to try again, and that the
// network came back. The same messages on every backend.

#include <string>
#include <string_view>

#include "load_failure_page.h"

namespace shell {

// The page asks after a failed probe, with the server's address as detail.
inline constexpr std::string_view probeFailedEvent = "brikolt:probe-failed";
// The shell answers, and tells of a network that came back, with a JSON text
// as detail: {"online":true,"cause":"service","delays":[5,10,30,60]}, or
// {"online":true,"back":true} when the network returns.
inline constexpr std::string_view networkEvent = "brikolt:network";

// The answer to a failed probe: whose fault it is and the retry schedule.
[[nodiscard]] std::string probeFailedAnswer(UnreachableCause cause, bool networkAvailable);
// The network has come back: the page probes again at once.
[[nodiscard]] std::string networkBackMessage();

}  // namespace shell
