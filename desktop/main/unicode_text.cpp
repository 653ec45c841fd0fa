/*
 * Decodes UTF-8 one sequence at a time and builds trimming and case-insensitive comparison on that
 * decoder. Both advance by the length it returns, which is at least 1, so their loops end even on
 * malformed text. trimSpace returns a view into its argument, usable only while the text behind it
 * lives.
 */
#include "unicode_text.h"

namespace brikolt {

// `at` must be below text.size(), because the lead byte is read before any length check. For E2 82
// AC the lead gives 2, and the two continuation bytes extend it to 0x82 and then 0x20AC, with
// length 3.
Utf8Char decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const Utf8Char bad{0xFFFD, 1, false};
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, 0x80 to 0xBF are continuation bytes, and a
    // lead above 0xF4 would pass U+10FFFF, so these ranges leave them all out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return bad;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end never reads
    // past the text.
    if (at + length > text.size()) return bad;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 AF comes to 0x2F, below 0x800. Surrogates such as
    // ED A0 80 (0xD800) are not characters and are refused too.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, length, true};
}

bool isUnicodeSpace(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char ch = decodeUtf8(text, begin);
        if (!ch.valid || !isUnicodeSpace(ch.codePoint)) break;
        begin += ch.length;
    }
    // Scan forward so multi-byte sequences are decoded from their lead byte;
    // remember where the trailing run of spaces begins.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const Utf8Char ch = decodeUtf8(text, at);
        at += ch.length;
        // Inner spaces stay because `end` jumps over them at the next other character: "a b  "
        // ends at 3. Text of spaces alone leaves `end` at `begin`, giving an empty view.
        if (!ch.valid || !isUnicodeSpace(ch.codePoint)) end = at;
    }
    return text.substr(begin, end - begin);
}

bool equalFoldAscii(std::string_view text, std::string_view lowerAscii) {
    std::size_t at = 0;
    for (const char want : lowerAscii) {
        if (at >= text.size()) return false;
        const Utf8Char ch = decodeUtf8(text, at);
        if (!ch.valid) return false;
        char32_t folded = ch.codePoint;
        if (folded >= U'A' && folded <= U'Z')
            folded += U'a' - U'A';
        else if (folded == 0x017F)
            folded = U's';
        else if (folded == 0x212A)
            folded = U'k';
        if (folded != static_cast<unsigned char>(want)) return false;
        at += ch.length;
    }
    // Text left over means `lowerAscii` was only a prefix of it.
    return at == text.size();
}

}  // namespace brikolt
