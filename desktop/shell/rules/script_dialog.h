#pragma once

// Whether a page's alert, confirm or prompt is shown, and whose it says it
// is. Each backend learns who asks with its engine's means and applies this.

#include <string>
#include <string_view>

namespace shell {

enum class ScriptDialogKind { Alert, Confirm, Prompt };

// The frame that asks, as far as the backend can vouch for it.
struct ScriptDialogAsker {
    // The asking frame's origin ("https://host[:port]") or its document's
    // address; empty when the backend cannot tell, "null" for an opaque
    // origin.
    std::string_view frameOrigin;
    // The top page's origin, the same way.
    std::string_view topOrigin;
    // The user has just acted in the asking frame (a click or a key).
    bool userGesture = false;
};

struct ScriptDialogDecision {
    // False: refused without a word (alert returns, confirm answers false,
    // prompt null).
    bool show = false;
    // The host the dialog names ("host[:port]"); empty: an unknown site.
    std::string host;
};

// A frame of another origin than the top page's (a third party's, or one
// nobody can vouch for) asks only right after the user acted in it: a
// foreign frame must not break into the service's page, nor dress its
// questions up as the service's. The dialog names the asking frame's host,
// never the top page's for another origin.
[[nodiscard]] ScriptDialogDecision decideScriptDialog(const ScriptDialogAsker& asker);

}  // namespace shell
