#pragma once

// The update check's decisions: reading version texts, decoding the server's
// version document and building what the user is asked. Nothing here does
// input or output; the request itself is http_get.h's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server_address.h"
#include "shell.h"

namespace brikolt {

// Only this much of the version document's body is ever read.
inline constexpr std::size_t versionBodyLimit = 65536;

struct ParsedVersion {
    std::int64_t major, minor, patch;

    friend bool operator==(const ParsedVersion&, const ParsedVersion&) = default;
};

// Reads "[v]major.minor.patch[-…|+…]" leniently: never fails, never negative;
// whatever cannot be read counts as 0, numbers too large as 2^63 − 1.
ParsedVersion parseVer(std::string_view text);

// True when version `a` is strictly newer than version `b`.
bool newer(std::string_view a, std::string_view b);

// The version document; each field empty when the document does not give it.
struct versionInfo {
    std::string Version;
    std::string DownloadURL;
    std::string Notes;
};

struct VersionDocument {
    versionInfo info;
    Error err;
};

// Decodes the first JSON value of the first versionBodyLimit bytes of `body`;
// whatever follows that value is not looked at.
VersionDocument decodeVersionInfo(std::string_view body);

// Follows a body as it arrives and tells once its first JSON value has
// surely ended, so that a transfer can stop there instead of waiting for a
// server that keeps the connection open. Only objects, arrays and strings are
// followed; for anything else it never says so. It may say so early for a
// malformed body, which then fails to decode either way.
struct FirstValueWatch {
    // Takes the next piece of the body; true once the first value has ended.
    bool feed(std::string_view piece);

    enum class State { Before, Inside, InString, Escape, Ended, Unknown };
    State state = State::Before;
    std::size_t depth = 0;  // open objects and arrays
};

// The page to open: the document's download address exactly as received when
// it parses as an https URL without user information and holds only
// characters a URL may hold, otherwise the server's own download page.
std::string downloadPage(std::string_view server, const versionInfo& info);

// The question shown to the user; `running` is the program's own version.
std::string updateMessage(const versionInfo& info, std::string_view running);

// The update question, whose "Stáhnout" opens `page` (downloadPage); the
// question names that page's host.
shell::DialogOptions updateDialog(std::string message, std::string page);

// True for the answers that mean "open the download page".
bool acceptsDownload(std::string_view answer);

}  // namespace brikolt
