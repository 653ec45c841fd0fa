#include "unicode_text.h"

#include <gtest/gtest.h>

namespace brikolt {
namespace {

TEST(TrimSpace, RemovesUnicodeSpaceAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000", "x"},
        {" a b ", "a b"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
        {"\xC2 x \xA0", "\xC2 x \xA0"},      // broken sequences are not space
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimSpace(in), out) << in;
}

TEST(EqualFoldAscii, FoldsLettersLongSAndKelvin) {
    EXPECT_TRUE(equalFoldAscii("SERVER", "server"));
    EXPECT_TRUE(equalFoldAscii("\u017Fer\u017Fer", "serser"));
    EXPECT_TRUE(equalFoldAscii("\u212Aey", "key"));
    EXPECT_FALSE(equalFoldAscii("server ", "server"));
    EXPECT_FALSE(equalFoldAscii("serve", "server"));
    EXPECT_FALSE(equalFoldAscii("\u0130d", "id"));  // dotted capital I has no simple fold to i
}

TEST(DecodeUtf8, RejectsOverlongSurrogatesAndTruncation) {
    EXPECT_TRUE(decodeUtf8("\u20ac", 0).valid);
    EXPECT_EQ(decodeUtf8("\U0001F600", 0).length, 4u);
    for (std::string_view bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF5\x80\x80\x80", "\x80"}) {
        const Utf8Char c = decodeUtf8(bad, 0);
        EXPECT_FALSE(c.valid);
        EXPECT_EQ(c.length, 1u);
    }
}

}  // namespace
}  // namespace brikolt
