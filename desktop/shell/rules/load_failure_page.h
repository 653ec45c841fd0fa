#pragma once

// What the window shows in place of a page that could not be loaded, and
// when it tries again by itself. The same for every backend; each detects
// the failure and shows the page with its web view's own means.

#include <string>
#include <string_view>

#include "shell.h"

namespace shell {

enum class LoadFailure {
    Unreachable,  // no answer from the server: name lookup, refused or reset connection, time-out, no network
    Insecure,     // the server's identity could not be verified (certificate, handshake)
};

// How a connection to an unreachable server failed, as far as it tells whose
// fault it is.
enum class ConnectionError {
    NameNotResolved,
    NoRoute,   // no way to the server's network: no interface, no route
    Refused,   // the server's machine answered, nothing listens
    Reset,     // the connection broke off before the answer
    TimedOut,  // nothing answered in time
    Other,
};

// Whose the fault is, as the notice tells the user.
enum class UnreachableCause {
    Connection,  // the computer's own connection: "Zkontrolujte připojení k internetu"
    Service,     // the network works, the server does not answer
};

// The network is down (as the system's monitor says) or the name cannot be
// resolved: the connection; refused, reset or timed out with the network up:
// the service. What tells nothing either way keeps the connection's advice.
[[nodiscard]] UnreachableCause unreachableCause(ConnectionError error, bool networkAvailable);

// Whether a failed load of `uri` gets the page below: web pages only.
[[nodiscard]] bool showsLoadFailurePage(std::string_view uri);

// A self-contained HTML page in the loader's look that names the server of
// `uri`. An unreachable server gets "Zkusit znovu", a link to `uri` itself
// (the backend takes it as a retry); an insecure one gets advice and, when
// there is a page to go back to (`backUri`), "Zpět", a link to that page
// (the backend takes it as a step back in the history).
// `cause` says what an unreachable server's notice advises.
[[nodiscard]] std::string loadFailurePage(LoadFailure failure, std::string_view uri, std::string_view backUri = {},
                                          UnreachableCause cause = UnreachableCause::Connection);

// A self-contained HTML page in the loader's look holding `body` (HTML)
// under its heading.
[[nodiscard]] std::string loaderLookPage(std::string_view body);

// The page of a page whose web process went down again at once, in the
// loader's look: it says so, with "Načíst znovu", a link to `uri` (the
// backend takes it as a reload), focused.
[[nodiscard]] std::string crashedAgainPage(std::string_view uri);

// Seconds before the automatic retry number `attempt` (0 is the first) of a
// load whose server was unreachable: 5, 10, 30, then 60 for ever.
// The loader page's probe follows the same schedule.
[[nodiscard]] int retryDelaySeconds(int attempt);
// The schedule as a JSON array of seconds, for the loader page: the last
// stands for every later attempt ("[5,10,30,60]").
[[nodiscard]] std::string retryDelaysJson();

// Whether the notice of a failed load tries again by itself: only an
// unreachable server's, and never a form's submission, which a retry would
// send again without the user's word.
[[nodiscard]] bool retriesByItself(LoadFailure failure, bool submission);

// "Zkusit znovu" on the notice of a failed form submission: "Odeslat" sends
// the form again, the default does nothing.
[[nodiscard]] DialogOptions resubmitQuestion();

}  // namespace shell
