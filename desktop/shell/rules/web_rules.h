#pragma once

// Decisions about what a page may do in the window that do not depend on the
// toolkit: where a link goes and which origins may show notifications. Each
// backend applies them with its web view's own means.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The scheme of an absolute URI in lower case; empty when there is none.
[[nodiscard]] std::string uriScheme(std::string_view uri);

// The origin of an absolute URI as "scheme://host[:port]": scheme and host in
// lower case, the scheme's default port left out. Empty when the URI has no
// host (mailto:, data:, file:///...).
[[nodiscard]] std::string uriOrigin(std::string_view uri);

enum class LinkAction {
    Follow,   // the web view loads it (web pages, in-page schemes)
    HandOff,  // straight to the desktop's handler, the page stays (mail, phone)
    Ask,      // another application, after the user agreed
    Refuse,   // never from a page: local files, inline documents
};

// What the window does with a navigation to `uri`. `ownScheme` is the scheme
// of the window's own pages when it is not a web scheme (empty otherwise).
[[nodiscard]] LinkAction linkAction(std::string_view uri, std::string_view ownScheme = {});

// Whether a page of `uri` may show desktop notifications: only the origins
// listed (each as uriOrigin gives it or as a base address) may.
[[nodiscard]] bool notificationsAllowed(std::string_view uri, const std::vector<std::string>& origins);

}  // namespace shell
