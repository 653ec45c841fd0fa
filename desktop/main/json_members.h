#pragma once

#include <span>
#include <string>
#include <string_view>

#include "server_address.h"

namespace brikolt {

// A top-level member to copy out of a JSON object. Its name matches in any
// letter case (Unicode simple case folding); `value` receives the string.
struct JsonField {
    std::string_view name;  // lower-case ASCII
    std::string* value;
};

enum class JsonExtent {
    WholeText,   // one JSON text and nothing else
    FirstValue,  // the first value; whatever follows is not looked at
};

enum class InvalidUtf8 {
    Fails,        // the text is malformed
    Replacement,  // each byte outside a valid sequence reads as U+FFFD
};

// Reads a JSON object (or null) and fills `fields` from its top-level
// members. Each matching member, in document order, must hold a string or
// null (which keeps the value as it was); the last one wins. Other members
// are skipped whatever they hold, numbers of any magnitude included. Fails on
// any other top-level value, on a matching member of another type, and on
// malformed JSON, a byte-order mark included. On failure the fields may hold
// partial results.
Error readStringMembers(std::string_view text, JsonExtent extent, InvalidUtf8 invalid,
                        std::span<const JsonField> fields);

}  // namespace brikolt
