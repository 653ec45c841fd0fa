#include "foreign_site.h"

#include "web_rules.h"

namespace shell {
namespace {

// A blob: address is a document made by the page of the origin it names.
std::string_view withoutBlob(std::string_view uri) {
    while (uriScheme(uri) == "blob") uri.remove_prefix(5);
    return uri;
}

}  // namespace

bool isServicePage(std::string_view uri, const ServiceOptions& service) {
    const std::string origin = uriOrigin(withoutBlob(uri));
    return !origin.empty() && origin == uriOrigin(service.origin);
}

bool isBlankPage(std::string_view uri) { return uri == "about:blank"; }

ForeignSite foreignSite(std::string_view uri, const ServiceOptions& service, std::string_view ownOrigin,
                        bool certificateErrors, bool initialPage, std::string_view blankOrigin) {
    if (service.origin.empty() || uri.empty()) return {};
    if (isBlankPage(uri)) {
        if (blankOrigin.empty() && initialPage) return {};
        // The document's origin stands for the page; "null" names no site.
        if (!blankOrigin.empty()) uri = blankOrigin;
    }
    const std::string_view page = withoutBlob(uri);
    const std::string scheme = uriScheme(page);
    const std::string origin = uriOrigin(page);
    if (!origin.empty() && origin == uriOrigin(service.origin)) return {};
    if (!origin.empty() && !ownOrigin.empty() && origin == uriOrigin(ownOrigin)) return {};
    if ((scheme != "http" && scheme != "https") || origin.empty()) return {.shown = true, .unknown = true};
    // The origin names the host the page really came from: user information
    // ("https://service@elsewhere/") is not part of it.
    return {.shown = true, .host = origin.substr(scheme.size() + 3), .insecure = scheme == "http" || certificateErrors};
}

bool mayNavigateTopLevel(std::string_view uri, const ServiceOptions& service) {
    return uriScheme(uri) != "blob" || isServicePage(uri, service);
}

}  // namespace shell
