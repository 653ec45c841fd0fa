#pragma once

// Whether the window shows a page outside the service, and what the bar
// above the page says about it. Each backend asks once a top-level page has
// been committed and shows the bar with its toolkit's means.

#include <string>
#include <string_view>

#include "shell.h"

namespace shell {

struct ForeignSite {
    bool shown = false;     // the bar shows
    std::string host;       // "host[:port]", the port only when not the scheme's default
    bool insecure = false;  // the connection is not secure
    bool unknown = false;   // no web origin names where the page comes from (about:, blob:null, data:)
};

// The bar for the committed top-level page `uri`. Only pages of the
// service's origin and the window's own (`ownOrigin`) show none; every
// other page has the bar, and one no web origin vouches for (about: whose
// document's origin is not known, a blob of an opaque origin, an inline
// document) says its origin is unknown. A blob: page counts as the origin
// that made it. A blank page (about:blank) is whoever's document it is, not
// its address's: `blankOrigin` is the document's origin as the engine tells
// it (its creator's, or the address of the frame that made it; "null" for
// an opaque one), which a page that opens a
// blank window and writes into it cannot choose. The window's first blank
// page (`initialPage`: the first page the window commits) shows no bar
// while its origin is not known yet; any other blank page of no known
// origin is of unknown origin. `certificateErrors`: the backend knows the
// page came over https with a certificate it did not trust. Nothing
// committed (empty): no bar.
[[nodiscard]] ForeignSite foreignSite(std::string_view uri, const ServiceOptions& service,
                                      std::string_view ownOrigin = {}, bool certificateErrors = false,
                                      bool initialPage = false, std::string_view blankOrigin = {});

// Whether `uri` is a blank page, whose origin is its document's (its creator's).
[[nodiscard]] bool isBlankPage(std::string_view uri);

// Whether `uri` is a page of the service (for finding the way back to it).
[[nodiscard]] bool isServicePage(std::string_view uri, const ServiceOptions& service);

// Whether a page may send the window to `uri` (a top-level navigation): not
// to a blob: document of another origin than the service's, which a foreign
// page could dress up as anything.
[[nodiscard]] bool mayNavigateTopLevel(std::string_view uri, const ServiceOptions& service);

}  // namespace shell
