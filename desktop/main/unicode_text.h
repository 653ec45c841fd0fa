#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brikolt {

// One decoded UTF-8 sequence: the code point and how many bytes it took.
// An invalid or truncated sequence yields `valid == false` and length 1,
// so callers can step over a bad byte and go on.
struct Utf8Char {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

Utf8Char decodeUtf8(std::string_view text, std::size_t at);

// White space as Unicode defines it (the ASCII spaces, U+0085, U+00A0 and
// the space separators, line and paragraph separators included).
bool isUnicodeSpace(char32_t c);

// Removes Unicode white space from both ends; invalid bytes are never space.
std::string_view trimSpace(std::string_view text);

// True when `text` equals `lowerAscii` under Unicode simple case folding.
// `lowerAscii` must be lower-case ASCII; besides the ASCII letters only
// U+017F (long s) and U+212A (Kelvin sign) fold to an ASCII letter.
bool equalFoldAscii(std::string_view text, std::string_view lowerAscii);

}  // namespace brikolt
