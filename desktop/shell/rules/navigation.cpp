/*
 * Turns a page's request into one outcome, then holds that outcome to what the user's action may
 * still bring about. decideNavigation sends a new window through newWindowAction and everything
 * else through the blob rule and linkAction, and both ways share byLinkRules. withinUserAction
 * takes that answer and can only weaken it; as it uses up part of the action, it should run once
 * per request. desktopMayOpen stands apart and judges just the address.
 */
#include "navigation.h"

#include <algorithm>

#include "foreign_site.h"
#include "new_window.h"
#include "web_rules.h"

namespace shell {
namespace {

Navigation byLinkRules(LinkAction link, bool userGesture) {
    switch (link) {
        case LinkAction::Follow: return Navigation::Show;
        // Straight to the desktop only what the user started; a timer or a script asks first.
        case LinkAction::HandOff: return userGesture ? Navigation::HandOff : Navigation::AskFirst;
        case LinkAction::Ask: return Navigation::AskFirst;
        case LinkAction::Refuse: return Navigation::Refuse;
    }
    return Navigation::Refuse;
}

// Characters a handler's command line could split or quote on; the rest of
// what a URI may not hold raw is escaped by the engine already.
bool unsafeForHandler(char c) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would count as below
    // 0x20 without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos;
}

}  // namespace

Navigation decideNavigation(const NavigationRequest& request, const ServiceOptions& service,
                            std::string_view ownScheme) {
    if (request.newWindow) {
        const NewWindowRequest asked{
            .uri = request.uri, .userGesture = request.userGesture, .fromLink = request.fromLink};
        switch (newWindowAction(asked, service)) {
            case NewWindowAction::Open: return Navigation::NewWindow;
            case NewWindowAction::Browser: return Navigation::Browser;
            // Only with a gesture: newWindowAction refuses everything else.
            case NewWindowAction::AsLink: return byLinkRules(linkAction(request.uri), request.userGesture);
            case NewWindowAction::Refuse: return Navigation::Refuse;
        }
        return Navigation::Refuse;
    }
    if (request.topLevel && !mayNavigateTopLevel(request.uri, service)) return Navigation::Refuse;
    return byLinkRules(linkAction(request.uri, ownScheme), request.userGesture);
}

Navigation withinUserAction(Navigation decided, UserAction& action, WindowGesture windows) {
    switch (decided) {
        // The action is asked only in the cases that need it, so Show or AskFirst leaves its
        // allowance whole.
        case Navigation::HandOff: return action.take(Effect::HandOff) ? decided : Navigation::AskFirst;
        case Navigation::NewWindow:
        case Navigation::Browser:
            if (windows == WindowGesture::PerRequest) return decided;
            return action.take(Effect::Window) ? decided : Navigation::Refuse;
        default: return decided;
    }
}

bool desktopMayOpen(std::string_view uri, AddressOf whose) {
    if (uri.empty()) return false;
    // The scheme is not looked at here, so a program's address without one passes, while a page's
    // is refused below.
    if (whose == AddressOf::Program) return std::none_of(uri.begin(), uri.end(), unsafeForHandler);
    const std::string scheme = uriScheme(uri);
    // linkAction gets no own scheme here, so the window's own pages have no exception on the way
    // to the desktop.
    if (scheme.empty() || linkAction(uri) == LinkAction::Refuse) return false;
    if (scheme == "about" || scheme == "blob" || scheme == "javascript") return false;
    if ((scheme == "http" || scheme == "https") && uriOrigin(uri).empty()) return false;
    return std::none_of(uri.begin(), uri.end(), unsafeForHandler);
}

}  // namespace shell
