/*
 * Decides whether a published version is newer than the running one and prepares the dialog that
 * offers it. While the reply arrives, FirstValueWatch tells the reader when the first JSON value
 * has ended. The body is then decoded, its version compared, and the page address, message and
 * dialog built from it; acceptsDownload interprets the answer. Only the watch keeps state between
 * calls.
 */
#include "version_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "json_members.h"
#include "service_endpoints.h"
#include "unicode_text.h"

namespace brikolt {
namespace {

constexpr std::int64_t maxSigned = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t maxUnsigned = std::numeric_limits<std::uint64_t>::max();

// Digits only. Too large a number counts as the largest signed one; once it
// has grown past the unsigned range the rest of the part is not looked at.
std::int64_t readPart(std::string_view part) {
    std::uint64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. At value
        // 1844674407370955161 a next digit 5 still fits the unsigned range exactly, while 6
        // returns maxSigned.
        if (value > (maxUnsigned - digit) / 10) return maxSigned;
        value = value * 10 + digit;
    }
    return value > static_cast<std::uint64_t>(maxSigned) ? maxSigned : static_cast<std::int64_t>(value);
}

}  // namespace

ParsedVersion parseVer(std::string_view text) {
    text = trimSpace(text);
    if (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));

    ParsedVersion version{0, 0, 0};
    std::int64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        // The last part keeps any further dots, which then make it unreadable.
        const std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
        *parts[i] = readPart(text.substr(0, dot));
        // Parts not given keep their 0, so "2.5" equals "2.5.0".
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return version;
}

bool newer(std::string_view a, std::string_view b) {
    const ParsedVersion x = parseVer(a);
    const ParsedVersion y = parseVer(b);
    // Compares numbers from major down to patch, so 1.10.0 is newer than 1.9.9. Equal versions are
    // not newer, and neither is 1.2.0 compared with 1.2.0-beta, since the suffix was cut.
    return std::tie(x.major, x.minor, x.patch) > std::tie(y.major, y.minor, y.patch);
}

VersionDocument decodeVersionInfo(std::string_view body) {
    VersionDocument document;
    versionInfo& info = document.info;
    const JsonField fields[] = {
        {"version", &info.Version},
        {"download_url", &info.DownloadURL},
        {"notes", &info.Notes},
    };
    // Only the first value counts, so one that ends on the last byte of the
    // limit still does.
    document.err =
        readStringMembers(body.substr(0, versionBodyLimit), JsonExtent::FirstValue, InvalidUtf8::Replacement, fields);
    // A failed read may have filled some fields already; clearing them keeps half a document from
    // being used.
    if (!document.err.empty()) document.info = {};
    return document;
}

// The state carries over between pieces, so a piece may end anywhere, even inside an escape.
// Brackets are only counted, not matched by kind; judging the JSON is left to decodeVersionInfo.
bool FirstValueWatch::feed(std::string_view piece) {
    for (const char c : piece) {
        switch (state) {
            case State::Before:
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
                if (c == '{' || c == '[') {
                    depth = 1;
                    state = State::Inside;
                } else {
                    // A top-level number or literal has no closing mark, so its end is never
                    // reported and feed keeps returning false.
                    state = c == '"' ? State::InString : State::Unknown;
                }
                break;
            case State::Inside:
                if (c == '"') {
                    state = State::InString;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    // In {"a":"}"} the quoted brace is passed over in InString, and only the last
                    // one brings depth to 0.
                    if (--depth == 0) state = State::Ended;
                }
                break;
            case State::InString:
                if (c == '\\') state = State::Escape;
                // Depth 0 means the string is itself the top-level value, so its closing quote
                // ends the document.
                if (c == '"') state = depth == 0 ? State::Ended : State::Inside;
                break;
            case State::Escape: state = State::InString; break;
            case State::Ended:
            case State::Unknown: return state == State::Ended;
        }
    }
    return state == State::Ended;
}

namespace {

// Characters that no URL holds as they are: with none of them the address is
// one word that no command line can split or quote its way out of.
bool holdsOnlyUrlCharacters(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, since a signed char would make bytes from 0x80 up negative and so
        // refuse them as control characters.
        return byte <= 0x20 || byte == 0x7f || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
    });
}

// "https://service@elsewhere/" shows the service's name and opens elsewhere.
bool hasUserInformation(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
    // The authority ends at the first slash, question mark or hash, so an @ later in the path does
    // not count. Without such a mark, substr runs to the end of the text.
    const std::string_view authority = text.substr(colon + 3, text.find_first_of("/?#", colon + 3) - colon - 3);
    return authority.find('@') != std::string_view::npos;
}

}  // namespace

std::string downloadPage(std::string_view server, const versionInfo& info) {
    const UrlReading reading = readUrl(info.DownloadURL);
    // The scheme was lower-cased by readUrl, so one written in capitals also passes. An address
    // that misses any condition, or an empty one, gives way to the service's own download page.
    if (reading.err.empty() && reading.url.scheme == "https" && holdsOnlyUrlCharacters(info.DownloadURL) &&
        !hasUserInformation(info.DownloadURL)) {
        return info.DownloadURL;
    }
    std::string page(server);
    page += endpoint::downloadPage;
    return page;
}

std::string updateMessage(const versionInfo& info, std::string_view running) {
    // The no-break space keeps the one-letter preposition on the same line as the next word.
    std::string message = "Je k\u00A0dispozici nová verze aplikace Brikolt ";
    message += info.Version;
    message += " (máte ";
    message += running;
    message += ").";
    if (!info.Notes.empty()) {
        message += "\n\n";
        message += info.Notes;
    }
    message += "\n\nOtevřít stránku ke stažení?";
    return message;
}

shell::DialogOptions updateDialog(std::string message, std::string page) {
    shell::DialogOptions dialog;
    dialog.kind = shell::DialogKind::Question;
    dialog.title = "Nová verze";
    dialog.message = std::move(message);
    dialog.buttons = {"Stáhnout", "Později"};
    // These labels must equal entries in buttons, and acceptsDownload compares with the same text,
    // so rename them together.
    dialog.defaultButton = "Stáhnout";
    dialog.cancelButton = "Později";
    dialog.opensPage = std::move(page);
    return dialog;
}

// Any other answer, an empty one included, counts as a refusal.
bool acceptsDownload(std::string_view answer) { return answer == "Stáhnout" || answer == "Yes" || answer == "Ok"; }

}  // namespace brikolt
