#pragma once

#include <string>
#include <string_view>

namespace brikolt {

// Errors are short texts that never reach the user; empty means none.
using Error = std::string;

inline const Error errInvalid = "invalid";
inline const Error errInsecure = "insecure";

// What the reader keeps of a URL: the scheme in lower case and the host part
// (host name with its port, escapes of non-ASCII bytes decoded), when "//"
// gave one. "%25" and an IPv6 zone stay as written, so the host part always
// reads again as itself.
struct Url {
    std::string scheme;
    std::string hostPart;
    bool hasHostPart = false;
};

struct UrlReading {
    Url url;
    Error err;
};

// Reads an absolute or relative URL by the rules the server address relies
// on; fails on control characters, malformed escapes and invalid hosts.
UrlReading readUrl(std::string_view text);

struct ServerAddress {
    std::string address;
    Error err;
};

// Reduces an address text to "scheme://host[:port]", or refuses it:
// errInvalid when it is no URL with a host part, errInsecure when plain
// http would reach anything but localhost or 127.0.0.1.
ServerAddress validServer(std::string_view text);

}  // namespace brikolt
