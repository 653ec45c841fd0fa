/*
 * Decides what a page's request for a new window leads to, and places the window that opens.
 * newWindowAction narrows the request in steps: refused addresses, a missing gesture, other
 * applications' addresses, and only then blank, blob and web pages. placeNewWindow does not depend
 * on that decision and settles the size before the position.
 */
#include "new_window.h"

#include <algorithm>

#include "web_rules.h"

namespace shell {
namespace {

std::string_view withoutBlob(std::string_view uri) { return uriScheme(uri) == "blob" ? uri.substr(5) : uri; }

bool isServiceOrigin(std::string_view uri, const ServiceOptions& service) {
    const std::string origin = uriOrigin(uri);
    return !origin.empty() && origin == uriOrigin(service.origin);
}

}  // namespace

NewWindowAction newWindowAction(const NewWindowRequest& request, const ServiceOptions& service) {
    const std::string_view uri = request.uri;
    const std::string scheme = uriScheme(uri);
    const bool blank = uri.empty() || uri == "about:blank";
    // An empty address has no scheme either, so blank ones must be let by here.
    if (!blank && scheme.empty()) return NewWindowAction::Refuse;
    const LinkAction link = blank ? LinkAction::Follow : linkAction(uri);
    if (link == LinkAction::Refuse) return NewWindowAction::Refuse;
    // Has to stay ahead of AsLink, as decideNavigation counts on that answer coming only with a
    // gesture.
    if (!request.userGesture) return NewWindowAction::Refuse;
    if (link == LinkAction::HandOff || link == LinkAction::Ask) return NewWindowAction::AsLink;
    // A blank window belongs to its opener, who writes into it or sends it on.
    if (blank) return NewWindowAction::Open;
    if (scheme == "blob")
        return isServiceOrigin(withoutBlob(uri), service) ? NewWindowAction::Open : NewWindowAction::Refuse;
    if (scheme != "http" && scheme != "https") return NewWindowAction::Refuse;  // about:, javascript:
    if (isServiceOrigin(uri, service)) return NewWindowAction::Open;
    return request.fromLink ? NewWindowAction::Browser : NewWindowAction::Open;
}

Rect placeNewWindow(const RequestedGeometry& asked, Size fallback, const Rect& opener, const Rect& work) {
    // A size of zero or less counts as not asked for.
    const auto pick = [](const std::optional<int>& wanted, int otherwise) {
        return wanted && *wanted > 0 ? *wanted : otherwise;
    };
    Rect placed;
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order.
    placed.width = std::clamp(pick(asked.width, fallback.width), 1, std::max(work.width, 1));
    placed.height = std::clamp(pick(asked.height, fallback.height), 1, std::max(work.height, 1));
    placed.x = opener.x + (opener.width - placed.width) / 2;
    placed.y = opener.y + (opener.height - placed.height) / 2;
    // Relies on the fitted size: in a work area 1000 wide from x 0, a 600 wide window centred at
    // 450 moves to 400.
    placed.x = std::clamp(placed.x, work.x, work.x + work.width - placed.width);
    placed.y = std::clamp(placed.y, work.y, work.y + work.height - placed.height);
    return placed;
}

}  // namespace shell
