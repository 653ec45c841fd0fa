#include "json_members.h"

#include <nlohmann/json.hpp>

#include "unicode_text.h"

namespace brikolt {
namespace {

// Takes the members as they stream by, so that document order and the
// written types are seen and duplicate members all count.
struct MemberReader {
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    std::span<const JsonField> fields;
    std::size_t depth = 0;
    std::string* target = nullptr;  // what the current top-level member fills

    bool null() {
        if (depth == 1) target = nullptr;
        return true;
    }
    bool boolean(bool) { return other(); }
    bool number_integer(number_integer_t) { return other(); }
    bool number_unsigned(number_unsigned_t) { return other(); }
    bool number_float(number_float_t, const string_t&) { return other(); }
    bool string(string_t& text) {
        if (depth == 0) return false;
        if (depth == 1 && target) *target = std::move(text);
        target = nullptr;
        return true;
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (depth > 0 && !other()) return false;
        ++depth;
        return true;
    }
    bool key(string_t& name) {
        if (depth == 1) target = targetFor(name);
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
    // wanted member's value, skipped anywhere else.
    bool other() {
        const bool wanted = depth == 1 && target;
        target = nullptr;
        return depth > 0 && !wanted;
    }

    std::string* targetFor(std::string_view name) const {
        for (const JsonField& field : fields) {
            if (equalFoldAscii(name, field.name)) return field.value;
        }
        return nullptr;
    }
};

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isWellFormedNumber(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

// The parser refuses a number beyond the range of a double and, when asked
// to, a string with bytes that are not UTF-8; neither may fail the text here.
// No number is ever kept, so each well-formed one outside a string becomes 0
// (a malformed one stays, to fail as before), and invalid bytes become
// U+FFFD, which is still an error outside a string.
std::string tolerable(std::string_view text, InvalidUtf8 invalid) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (!inString && (c == '-' || (c >= '0' && c <= '9'))) {
            std::size_t end = at;
            while (end < text.size() && isNumberChar(text[end])) ++end;
            const std::string_view run = text.substr(at, end - at);
            if (isWellFormedNumber(run))
                out += '0';
            else
                out += run;
            at = end;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80 && invalid == InvalidUtf8::Replacement) {
            const Utf8Char ch = decodeUtf8(text, at);
            out += ch.valid ? text.substr(at, ch.length) : std::string_view("\xEF\xBF\xBD");
            at += ch.length;
            continue;
        }
        if (inString && c == '\\' && at + 1 < text.size()) {
            out += text.substr(at, 2);
            at += 2;
            continue;
        }
        if (c == '"') inString = !inString;
        out += c;
        ++at;
    }
    return out;
}

}  // namespace

Error readStringMembers(std::string_view text, JsonExtent extent, InvalidUtf8 invalid,
                        std::span<const JsonField> fields) {
    // The parser would skip a byte-order mark, which JSON text may not hold.
    if (text.starts_with("\xEF\xBB\xBF")) return "byte-order mark";
    MemberReader reader{fields};
    const bool ok = nlohmann::json::sax_parse(tolerable(text, invalid), &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/extent == JsonExtent::WholeText,
                                              /*ignore_comments=*/false);
    return ok ? Error{} : Error{"malformed"};
}

}  // namespace brikolt
