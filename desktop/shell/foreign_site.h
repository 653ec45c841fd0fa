#pragma once

// Whether the window shows a site outside the service, and what the bar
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
};

// The bar for the committed top-level page `uri`: pages of the service's
// origin and of the window's own (`ownOrigin`) show none, nor does anything
// that is no web page (empty, about:blank, the window's own scheme). A
// blob: page counts as the origin that made it. `certificateErrors`: the
// backend knows the page came over https with a certificate it did not trust.
ForeignSite foreignSite(std::string_view uri, const ServiceOptions& service, std::string_view ownOrigin = {},
                        bool certificateErrors = false);

// Whether `uri` is a page of the service (for finding the way back to it).
bool isServicePage(std::string_view uri, const ServiceOptions& service);

}  // namespace shell
