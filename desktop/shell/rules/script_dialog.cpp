#include "script_dialog.h"

#include "web_rules.h"

namespace shell {

namespace {

// A blob: document is made by the page of the origin it names. uriOrigin
// normalises case and default ports; an opaque origin ("null") or an
// unknown one has none, and is equal to no other.
std::string originOf(std::string_view uri) {
    while (uriScheme(uri) == "blob") uri.remove_prefix(5);
    return uriOrigin(uri);
}

}  // namespace

ScriptDialogDecision decideScriptDialog(const ScriptDialogAsker& asker) {
    const std::string frame = originOf(asker.frameOrigin);
    const bool sameAsTop = !frame.empty() && frame == originOf(asker.topOrigin);
    ScriptDialogDecision decision{.show = sameAsTop || asker.userGesture, .host = {}};
    if (!frame.empty()) decision.host = frame.substr(uriScheme(frame).size() + 3);
    return decision;
}

}  // namespace shell
