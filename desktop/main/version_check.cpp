#include "version_check.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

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
        if (value > (maxUnsigned - digit) / 10) return maxSigned;
        value = value * 10 + digit;
    }
    return value > static_cast<std::uint64_t>(maxSigned) ? maxSigned : static_cast<std::int64_t>(value);
}

// Takes the top-level members as they stream by, so that document order and
// the written types are seen and the last of duplicate keys wins.
struct VersionReader {
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    versionInfo info;
    std::size_t depth = 0;
    std::string* field = nullptr;  // what the current top-level member fills

    bool null() {
        if (depth == 1) field = nullptr;  // keeps the field as it was
        return true;
    }
    bool boolean(bool) { return other(); }
    bool number_integer(number_integer_t) { return other(); }
    bool number_unsigned(number_unsigned_t) { return other(); }
    bool number_float(number_float_t, const string_t&) { return other(); }
    bool string(string_t& text) {
        if (depth == 0) return false;
        if (depth == 1 && field) *field = std::move(text);
        field = nullptr;
        return true;
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (depth > 0 && !other()) return false;
        ++depth;
        return true;
    }
    bool key(string_t& name) {
        if (depth == 1) field = fieldFor(name);
        return true;
    }
    bool end_object() {
        --depth;
        return true;
    }
    bool start_array(std::size_t) {
        if (!other()) return false;
        ++depth;
        return true;
    }
    bool end_array() {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // A value that is neither string nor null: wrong at the top and as a
    // field's value, skipped anywhere else.
    bool other() { return depth > 0 && !(depth == 1 && field); }

    std::string* fieldFor(std::string_view name) {
        if (equalFoldAscii(name, "version")) return &info.Version;
        if (equalFoldAscii(name, "download_url")) return &info.DownloadURL;
        if (equalFoldAscii(name, "notes")) return &info.Notes;
        return nullptr;
    }
};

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
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return version;
}

bool newer(std::string_view a, std::string_view b) {
    const ParsedVersion x = parseVer(a);
    const ParsedVersion y = parseVer(b);
    return std::tie(x.major, x.minor, x.patch) > std::tie(y.major, y.minor, y.patch);
}

VersionDocument decodeVersionInfo(std::string_view body) {
    body = body.substr(0, versionBodyLimit);
    // The parser would skip a byte-order mark, which JSON text may not hold.
    if (body.starts_with("\xEF\xBB\xBF")) return {{}, "byte-order mark"};
    VersionReader reader;
    // Not strict: the parse ends with the first value and never looks past
    // it, so a value that ends on the last byte of the limit still counts.
    const bool ok = nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/false, /*ignore_comments=*/false);
    if (!ok) return {{}, "malformed"};
    return {std::move(reader.info), {}};
}

bool FirstValueWatch::feed(std::string_view piece) {
    for (const char c : piece) {
        switch (state) {
            case State::Before:
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
                if (c == '{' || c == '[') {
                    depth = 1;
                    state = State::Inside;
                } else {
                    state = c == '"' ? State::InString : State::Unknown;
                }
                break;
            case State::Inside:
                if (c == '"') {
                    state = State::InString;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) state = State::Ended;
                }
                break;
            case State::InString:
                if (c == '\\') state = State::Escape;
                if (c == '"') state = depth == 0 ? State::Ended : State::Inside;
                break;
            case State::Escape: state = State::InString; break;
            case State::Ended:
            case State::Unknown: return state == State::Ended;
        }
    }
    return state == State::Ended;
}

std::string downloadPage(std::string_view server, const versionInfo& info) {
    const UrlReading reading = readUrl(info.DownloadURL);
    if (reading.err.empty() && reading.url.scheme == "https") return info.DownloadURL;
    std::string page(server);
    page += endpoint::downloadPage;
    return page;
}

std::string updateMessage(const versionInfo& info, std::string_view running) {
    std::string message = "Je k dispozici nová verze aplikace Brikolt ";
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

shell::DialogOptions updateDialog(std::string message) {
    shell::DialogOptions dialog;
    dialog.kind = "question";
    dialog.title = "Nová verze";
    dialog.message = std::move(message);
    dialog.buttons = {"Stáhnout", "Později"};
    dialog.defaultButton = "Stáhnout";
    dialog.cancelButton = "Později";
    return dialog;
}

bool acceptsDownload(std::string_view answer) { return answer == "Stáhnout" || answer == "Yes" || answer == "Ok"; }

}  // namespace brikolt
