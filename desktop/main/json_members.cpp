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

}  // namespace

Error readStringMembers(std::string_view text, JsonExtent extent, std::span<const JsonField> fields) {
    // The parser would skip a byte-order mark, which JSON text may not hold.
    if (text.starts_with("\xEF\xBB\xBF")) return "byte-order mark";
    MemberReader reader{fields};
    const bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/extent == JsonExtent::WholeText,
                                              /*ignore_comments=*/false);
    return ok ? Error{} : Error{"malformed"};
}

}  // namespace brikolt
