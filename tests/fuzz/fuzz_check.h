#pragma once

// What the fuzz targets share: a property check that stops the run with a
// report, and independent readings to compare the program's results with.

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "unicode_text.h"

#define FUZZ_CHECK(condition)                                                                             \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            std::fprintf(stderr, "property does not hold: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                                 \
        }                                                                                                 \
    } while (0)

namespace fuzz {

// `text` with each byte outside a valid UTF-8 sequence replaced by U+FFFD.
inline std::string withReplacement(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const brikolt::Utf8Char ch = brikolt::decodeUtf8(text, at);
        out += ch.valid ? text.substr(at, ch.length) : std::string_view("\xEF\xBF\xBD");
        at += ch.length;
    }
    return out;
}

enum class Verdict {
    Unknown,  // the reference parser cannot say (a number beyond a double)
    Fails,
    Reads,
};

struct Expected {
    Verdict verdict = Verdict::Reads;
    std::vector<std::string> values;
};

// What reading the top-level string members `names` out of one whole JSON
// text must give, found with the library's document parser instead of the
// streaming reader under test.
inline Expected expectedMembers(const std::string& text, std::span<const std::string_view> names) {
    using json = nlohmann::json;
    Expected expected{Verdict::Reads, std::vector<std::string>(names.size())};
    // The document parser passes over a byte-order mark; JSON text may not hold one.
    if (text.starts_with("\xEF\xBB\xBF")) return {Verdict::Fails, {}};
    std::ptrdiff_t wanted = -1;
    bool wrongType = false;
    const auto member = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth != 1) return true;
        switch (event) {
            case json::parse_event_t::key:
                wanted = -1;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (brikolt::equalFoldAscii(parsed.get_ref<const std::string&>(), names[i])) wanted = i;
                }
                break;
            case json::parse_event_t::value:
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (wanted >= 0) {
                    if (parsed.is_string())
                        expected.values[wanted] = parsed.get<std::string>();
                    else if (!parsed.is_null())
                        wrongType = true;
                }
                wanted = -1;
                break;
            default: break;
        }
        return true;
    };
    // Errors are told apart without exceptions, which would slow every run down.
    struct ErrorKind : nlohmann::json_sax<json> {
        int id = 0;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
            id = e.id;
            return false;
        }
    } kind;
    if (!json::sax_parse(text, &kind)) {
        // 406: a number beyond the range of a double, which this parser cannot skip.
        return {kind.id == 406 ? Verdict::Unknown : Verdict::Fails, {}};
    }
    const json document = json::parse(text, member, /*allow_exceptions=*/false);
    if (wrongType || !(document.is_object() || document.is_null())) return {Verdict::Fails, {}};
    return expected;
}

}  // namespace fuzz
