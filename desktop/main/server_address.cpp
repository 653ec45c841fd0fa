/*
 * Takes a server address apart by hand and rebuilds it from scheme, host and port alone.
 * validServer sends the text through trimSpace to readUrl, which cuts off the fragment, the scheme
 * and the query, splits the authority from the path and hands the host to readHost. That one
 * branches to the bracketed IPv6 reader or the host name decoder. The helpers answer true or
 * false, and readUrl turns a false into errInvalid with an empty Url, so half-written output never
 * leaves it. The order of the cuts matters, since later steps search only what earlier ones left.
 */
#include "server_address.h"

#include <algorithm>
#include <utility>

#include "unicode_text.h"

namespace brikolt {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// True for an empty view too, so validIPv4 tests for emptiness itself, while a bare ":" passes as
// a port.
bool isAsciiDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool inSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Every "%" must start a two-digit hexadecimal escape.
bool escapesWellFormed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

// "%" is in the set only so that escapesWellFormed can judge it afterwards. "@" is there because
// readUrl splits at the last one: "a@b@host" has the user info "a@b".
bool validUserInfo(std::string_view s) {
    const bool allowed = std::all_of(s.begin(), s.end(),
                                     [](char c) { return isAlpha(c) || isDigit(c) || inSet(c, "-._:~!$&'()*+,;=%@"); });
    return allowed && escapesWellFormed(s);
}

// ":" followed by digits, or nothing; the number has no upper limit.
bool validOptionalPort(std::string_view s) { return s.empty() || (s.front() == ':' && isAsciiDigits(s.substr(1))); }

constexpr std::string_view hostPunctuation = "-._~!$&'()*+,;=<>\"";

// Decodes a host name. Escapes may only spell non-ASCII bytes or "%25", so an
// escape can never smuggle in a character that could not be written plainly.
// "%25" stays as written: a bare "%" would make the result no URL at all.
bool decodeHostName(std::string_view s, std::string& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            // "%C3" gives 12 * 16 + 3 = 195 and becomes one raw byte; "%2F" gives 47, below 0x80,
            // and is refused.
            const int value = hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]);
            if (value < 0x80 && s.substr(i, 3) != "%25") return false;
            if (value < 0x80)
                out += s.substr(i, 3);
            else
                out += static_cast<char>(value);
            i += 2;
        } else if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c) || inSet(c, hostPunctuation)) {
            out += c;
        } else {
            return false;
        }
    }
    return true;
}

bool validIPv4(std::string_view s) {
    int parts = 0;
    while (true) {
        const std::size_t dot = s.find('.');
        const std::string_view part = s.substr(0, dot);
        // At most three digits reach std::stoi below, so it can neither throw nor overflow. The
        // empty test also catches "1.2.3.", whose last part has no digits.
        if (part.empty() || part.size() > 3 || !isAsciiDigits(part)) return false;
        if (part.size() > 1 && part.front() == '0') return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool validIPv6(std::string_view s) {
    const std::size_t gap = s.find("::");
    // Searching from gap + 1 rather than gap + 2 lets the matches overlap, so ":::" is refused as
    // well.
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;

    // Counts the 16-bit groups of one side of "::"; an IPv4 tail counts two.
    auto countGroups = [](std::string_view side, bool mayEndInIPv4, int& groups) {
        groups = 0;
        // An empty side is fine next to "::", as in "::1". It is tested once, before the loop, so
        // the empty group left by a trailing single colon, as in "1:2:", still fails.
        if (side.empty()) return true;
        while (true) {
            const std::size_t colon = side.find(':');
            const std::string_view group = side.substr(0, colon);
            if (colon == std::string_view::npos && mayEndInIPv4 && group.find('.') != std::string_view::npos) {
                if (!validIPv4(group)) return false;
                groups += 2;
                return true;
            }
            if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHex)) return false;
            ++groups;
            if (colon == std::string_view::npos) return true;
            side.remove_prefix(colon + 1);
        }
    };

    int head = 0;
    int tail = 0;
    if (gap == std::string_view::npos) return countGroups(s, true, head) && head == 8;
    return countGroups(s.substr(0, gap), false, head) && countGroups(s.substr(gap + 2), true, tail) && head + tail <= 7;
}

// "[" IPv6 ["%25" zone] "]" [":" port]. The zone stays as written: decoded,
// its escapes could spell "/", "#" or control characters into the address.
bool readBracketHost(std::string_view host, std::string& out) {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    const std::string_view port = host.substr(close + 1);
    if (!validOptionalPort(port)) return false;

    const std::string_view inside = host.substr(1, close - 1);
    // The first "%25" parts address and zone: "fe80::1%25eth0" gives "fe80::1" and "eth0". Without
    // one, zoneAt is npos and substr takes everything.
    const std::size_t zoneAt = inside.find("%25");
    const std::string_view address = inside.substr(0, zoneAt);
    if (!validIPv6(address)) return false;

    // Built apart so that a refused zone leaves out untouched.
    std::string bracketed(1, '[');
    bracketed += address;
    if (zoneAt != std::string_view::npos) {
        bracketed += "%25";
        const std::string_view zone = inside.substr(zoneAt + 3);
        for (std::size_t i = 0; i < zone.size(); ++i) {
            const char c = zone[i];
            if (c == '%') {
                if (i + 2 >= zone.size() || !isHex(zone[i + 1]) || !isHex(zone[i + 2])) return false;
                bracketed += zone.substr(i, 3);
                i += 2;
            } else if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c) || inSet(c, hostPunctuation)) {
                bracketed += c;
            } else {
                return false;
            }
        }
    }
    bracketed += ']';
    bracketed += port;
    out = std::move(bracketed);
    return true;
}

bool readHost(std::string_view host, std::string_view scheme, std::string& out) {
    if (!host.empty() && host.front() == '[') return readBracketHost(host, out);
    if (host.find('[') != std::string_view::npos) return false;

    // Web schemes allow one port colon only; others take the last colon.
    const bool web = scheme == "http" || scheme == "https";
    const std::size_t colon = web ? host.find(':') : host.rfind(':');
    std::string_view port;
    if (colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
        if (!validOptionalPort(port)) return false;
    }
    // decodeHostName lets no colon through, so a colon in the finished host part can only start
    // the port; validServer relies on this to cut it off.
    if (!decodeHostName(host, out)) return false;
    out += port;
    return true;
}

}  // namespace

UrlReading readUrl(std::string_view text) {
    const UrlReading failed{{}, errInvalid};
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return failed;
    }

    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        if (!escapesWellFormed(text.substr(hash + 1))) return failed;
        text = text.substr(0, hash);
    }

    Url url;
    std::string_view rest = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return failed;
            url.scheme = text.substr(0, i);
            std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                           [](char ch) { return isAlpha(ch) ? static_cast<char>(ch | 0x20) : ch; });
            rest = text.substr(i + 1);
        }
        break;
    }

    rest = rest.substr(0, rest.find('?'));

    if (url.scheme.empty() && (rest.empty() || rest.front() != '/')) {
        // A relative path whose first segment holds a colon would read as a scheme.
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return failed;
    }

    if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        const std::size_t at = authority.rfind('@');
        const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
        if (!readHost(host, url.scheme, url.hostPart)) return failed;
        if (at != std::string_view::npos && !validUserInfo(authority.substr(0, at))) return failed;
        url.hasHostPart = true;
    }

    if (!escapesWellFormed(rest)) return failed;
    return {url, {}};
}

ServerAddress validServer(std::string_view text) {
    const UrlReading reading = readUrl(trimSpace(text));
    if (!reading.err.empty()) return {{}, errInvalid};
    const Url& url = reading.url;
    if (url.hostPart.empty()) return {{}, errInvalid};

    std::string_view name = url.hostPart;
    // In "[::1]" the last colon is followed by "1]", which is not all digits, so the address does
    // not lose its last group as a port.
    if (const std::size_t colon = name.rfind(':');
        colon != std::string_view::npos && isAsciiDigits(name.substr(colon + 1))) {
        name = name.substr(0, colon);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const bool local = name == "localhost" || name == "127.0.0.1";

    if (url.scheme == "https" || (url.scheme == "http" && local)) return {url.scheme + "://" + url.hostPart, {}};
    return {{}, errInsecure};
}

}  // namespace brikolt
