#pragma once

// What the window shows in place of a page that could not be loaded, and
// when it tries again by itself. The same for every backend; each detects
// the failure and shows the page with its web view's own means.

#include <string>
#include <string_view>

namespace shell {

enum class LoadFailure {
    Unreachable,  // no answer from the server: name lookup, refused or reset connection, time-out, no network
    Insecure,     // the server's identity could not be verified (certificate, handshake)
};

// Whether a failed load of `uri` gets the page below: web pages only.
[[nodiscard]] bool showsLoadFailurePage(std::string_view uri);

// A self-contained HTML page in the loader's look that names the server of
// `uri`. An unreachable server gets "Zkusit znovu", a link to `uri` itself
// (the backend takes it as a retry); an insecure one gets advice and, when
// there is a page to go back to (`backUri`), "Zpět", a link to that page
// (the backend takes it as a step back in the history).
[[nodiscard]] std::string loadFailurePage(LoadFailure failure, std::string_view uri, std::string_view backUri = {});

// A self-contained HTML page in the loader's look holding `body` (HTML)
// under its heading.
[[nodiscard]] std::string loaderLookPage(std::string_view body);

// The page of a page whose web process went down again at once, in the
// loader's look: it says so, with "Načíst znovu", a link to `uri` (the
// backend takes it as a reload), focused.
[[nodiscard]] std::string crashedAgainPage(std::string_view uri);

// Seconds before the automatic retry number `attempt` (0 is the first) of a
// load whose server was unreachable: 5, 10, 30, then 60 for ever.
[[nodiscard]] int retryDelaySeconds(int attempt);

}  // namespace shell
