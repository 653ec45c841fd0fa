/*
 * Parses addresses just far enough to decide on them: uriScheme reads the scheme, uriOrigin builds
 * a comparable origin on top of it, and linkAction and notificationsAllowed judge by those
 * results. Nothing is kept between calls. An address that does not parse yields an empty string,
 * which both deciders turn into a refusal.
 */
#include "web_rules.h"

#include <algorithm>
#include <array>

namespace shell {
namespace {

// ASCII only and independent of the locale; the bytes of UTF-8 characters pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool oneOf(std::string_view value, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

std::string_view defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return {};
}

}  // namespace

std::string uriScheme(std::string_view uri) {
    if (uri.empty() || !isAlpha(uri.front())) return {};
    for (std::size_t i = 1; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == ':') return lowered(uri.substr(0, i));
        // A character no scheme may hold, met before the colon, means a relative address: "a/b:c"
        // has none. "localhost:8080", though, reads as scheme "localhost".
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

std::string uriOrigin(std::string_view uri) {
    const std::string scheme = uriScheme(uri);
    if (scheme.empty()) return {};
    std::string_view rest = uri.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" splits into "[::1]" and ":8080".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        if (!port.empty() && port.front() != ':') return {};
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (!port.empty()) port.remove_prefix(1);  // the colon
    if (host.empty() || !std::all_of(port.begin(), port.end(), isDigit)) return {};
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);

    std::string origin = scheme;
    origin += "://";
    origin += lowered(host);
    if (!port.empty() && port != defaultPort(scheme)) {
        origin += ':';
        origin += port;
    }
    return origin;
}

LinkAction linkAction(std::string_view uri, std::string_view ownScheme) {
    const std::string scheme = uriScheme(uri);
    if (scheme.empty()) return LinkAction::Refuse;
    // Checked before the lists below, so the window's own scheme is followed whatever they say.
    if (!ownScheme.empty() && scheme == lowered(ownScheme)) return LinkAction::Follow;
    // javascript: runs in the page; about: and blob: are documents the page made itself.
    if (oneOf(scheme, {"http", "https", "about", "blob", "javascript"})) return LinkAction::Follow;
    if (oneOf(scheme, {"mailto", "tel", "callto", "sms"})) return LinkAction::HandOff;
    // A page must not open the user's files or dress an inline document up as a page of its own.
    if (oneOf(scheme, {"file", "data"})) return LinkAction::Refuse;
    return LinkAction::Ask;
}

bool notificationsAllowed(std::string_view uri, const std::vector<std::string>& origins) {
    const std::string origin = uriOrigin(uri);
    if (origin.empty()) return false;
    return std::any_of(origins.begin(), origins.end(),
                       [&](const std::string& allowed) { return uriOrigin(allowed) == origin; });
}

}  // namespace shell
