#include "version_check.h"

#include <gtest/gtest.h>

#include <limits>

namespace brikolt {

// Found by argument-dependent lookup, so it lives beside the type.
void PrintTo(const ParsedVersion& v, std::ostream* out) { *out << v.major << '.' << v.minor << '.' << v.patch; }

namespace {

using namespace std::string_literals;

constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();

TEST(ParseVer, ReadsByTheLenientRules) {
    const std::pair<std::string_view, ParsedVersion> cases[] = {
        {"1.0.0", {1, 0, 0}},
        {"v1.2.3", {1, 2, 3}},
        {"1.2", {1, 2, 0}},
        {"7", {7, 0, 0}},
        {"1.2.3-beta", {1, 2, 3}},
        {"1.2.3+7", {1, 2, 3}},
        {"1.2-rc.1+5", {1, 2, 0}},
        {"1.2+3-4", {1, 2, 0}},
        {"-1.2.3", {0, 0, 0}},
        {"+1.2.3", {0, 0, 0}},
        {"1.2.3.4", {1, 2, 0}},
        {"1.x.3", {1, 0, 3}},
        {"1..3", {1, 0, 3}},
        {"1.2.", {1, 2, 0}},
        {".2.3", {0, 2, 3}},
        {"007.08.0009", {7, 8, 9}},
        {"V1.2.3", {0, 2, 3}},
        {"vv1.2.3", {0, 2, 3}},
        {"v", {0, 0, 0}},
        {"", {0, 0, 0}},
        {" \t\r\n", {0, 0, 0}},
        {" v1.2.3 ", {1, 2, 3}},
        {"\u00a0\u3000v1.2.3\u2029\u0085", {1, 2, 3}},
        {"v 1.2.3", {0, 2, 3}},
        {"1 .2.3", {0, 2, 3}},
        {"1_0.2.3", {0, 2, 3}},
        {"1.2.3\u200b", {1, 2, 0}},  // zero-width space is not white space
        {"\uff11.2.3", {0, 2, 3}},   // full-width digit one
        {"dev", {0, 0, 0}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseVer(text), expected) << '"' << text << '"';
}

TEST(ParseVer, SaturatesAndStopsAtTheUnsignedLimit) {
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"9223372036854775806", top - 1},
        {"9223372036854775807", top},
        {"9223372036854775808", top},
        {"18446744073709551615", top},
        {"18446744073709551616", top},
        {"99999999999999999999", top},  // twenty nines
        {"000000000000000000000000000042", 42},
        // A non-digit decides only while the number still fits 64 unsigned bits.
        {"18446744073709551615x", 0},
        {"18446744073709551616x", top},
        {"99999999999999999999x", top},
        {"1844674407370955161x6", 0},
        {"x99999999999999999999", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseVer(text).major, expected) << text;
        EXPECT_EQ(parseVer("1.2." + std::string(text)).patch, expected) << text;
    }
    // The stop also covers dots that the last part keeps.
    EXPECT_EQ(parseVer("1.2.99999999999999999999.5"), (ParsedVersion{1, 2, top}));
    EXPECT_EQ(parseVer("1.2.5.99999999999999999999"), (ParsedVersion{1, 2, 0}));
    EXPECT_EQ(parseVer("99999999999999999999.99999999999999999999.99999999999999999999"),
              (ParsedVersion{top, top, top}));
}

TEST(Newer, ComparesNumbersInOrder) {
    struct Case {
        std::string_view a, b;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.0", false},
        {"v1.2.3", "1.2.3", false},
        {"1.2", "1.2.0", false},
        {"1.2.3-beta", "1.2.3", false},
        {"1.2.3+7", "1.2.3", false},
        {"1.10.0", "1.9.9", true},
        {"1.9.9", "1.10.0", false},
        {"2", "1.9.9", true},
        {"1.2.4-beta", "1.2.3", true},
        {"1.2.3.4", "1.2.0", false},
        {"1.2.1", "1.2.3.4", true},
        {"1.2.0", "1.1.99", true},
        {"1.1.99", "1.2.0", false},
        {"0.0.1", "0.0.0", true},
        {"", "1.0.0", false},
        {"v", "0.0.1", false},
        {"", "", false},
        {"99999999999999999999", "999999.999999.999999", true},
        {"9223372036854775808", "9223372036854775807", false},  // both saturate
        {"1.0.0", "dev", true},
    };
    for (const Case& c : cases) EXPECT_EQ(newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

struct DecodeCase {
    const char* name;
    std::string body;
    bool ok;
    versionInfo info;
};

TEST(DecodeVersionInfo, ReadsTheFirstValueByTheDocumentRules) {
    const DecodeCase cases[] = {
        {"all three",
         R"({"version":"1.2.3","download_url":"https://a.cz/d","notes":"Opravy"})",
         true,
         {"1.2.3", "https://a.cz/d", "Opravy"}},
        {"other letter case",
         R"({"Version":"2.0.0","DOWNLOAD_URL":"https://a.cz","NoTeS":"n"})",
         true,
         {"2.0.0", "https://a.cz", "n"}},
        {"long s folds to s", "{\"ver\u017Fion\":\"2.0.0\",\"NOTE\u017F\":\"n\"}", true, {"2.0.0", "", "n"}},
        {"Kelvin sign matches no key", "{\"\u212Aversion\":\"2.0.0\"}", true, {}},
        {"dotless i does not fold", "{\"vers\u0131on\":\"2.0.0\"}", true, {}},
        {"look-alike does not fold", "{\"ver\u0455ion\":\"2.0.0\"}", true, {}},
        {"near miss", R"({"version ":"2.0.0","downloadurl":"https://a.cz","note":"n"})", true, {}},
        {"escapes decoded",
         R"({"version":"\u0032.0.0","notes":"a\nb \"c\" \u00e1\ud83d\ude00"})",
         true,
         {"2.0.0", "", "a\nb \"c\" \u00e1\U0001F600"}},
        {"escaped NUL kept", R"({"notes":"a\u0000b"})", true, {"", "", "a\0b"s}},
        {"last duplicate wins", R"({"version":"1.0.0","VERSION":"2.0.0"})", true, {"2.0.0", "", ""}},
        {"null keeps an earlier string", R"({"version":"2.0.0","Version":null})", true, {"2.0.0", "", ""}},
        {"null", R"({"version":null,"download_url":null,"notes":null})", true, {}},
        {"missing keys", R"({"name":"x"})", true, {}},
        {"empty object", "{}", true, {}},
        {"other keys hold anything",
         R"({"a":[1,{"version":5}],"b":{"notes":true},"c":1e5,"d":false,"version":"2.0.0"})",
         true,
         {"2.0.0", "", ""}},
        {"nested version ignored", R"({"x":{"version":"9.9.9"}})", true, {}},
        {"top-level null", "null", true, {}},
        {"white space around", " \r\n\t{ \"version\" : \"2.0.0\" } \n", true, {"2.0.0", "", ""}},
        {"trailing garbage", R"({"version":"9.9.9"}xyz)", true, {"9.9.9", "", ""}},
        {"second value", R"({"version":"9.9.9"}{"version":"1.0.0"})", true, {"9.9.9", "", ""}},
        {"unfinished second value", "{\"version\":\"9.9.9\"}\n[", true, {"9.9.9", "", ""}},
        {"invalid bytes after the value", "{\"version\":\"9.9.9\"}\xFF\xFE", true, {"9.9.9", "", ""}},
        {"garbage after null", "null x", true, {}},
        {"number as version", R"({"version":1.2,"download_url":"https://a.cz","notes":"n"})", false, {}},
        {"integer as folded version", R"({"Version":2})", false, {}},
        {"boolean as notes", R"({"notes":true})", false, {}},
        {"object as download_url", R"({"download_url":{"href":"https://a.cz"}})", false, {}},
        {"array as version", R"({"version":["2.0.0"]})", false, {}},
        {"wrong type after a good one", R"({"version":"2.0.0","VERSION":2})", false, {}},
        {"empty", "", false, {}},
        {"white space only", " \t\r\n", false, {}},
        {"top-level array", R"([{"version":"2.0.0"}])", false, {}},
        {"top-level string", R"("2.0.0")", false, {}},
        {"top-level number", "2", false, {}},
        {"top-level boolean", "true", false, {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"2.0.0\"}", false, {}},
        {"cut short", R"({"version":"2.0.0")", false, {}},
        {"trailing comma", R"({"version":"2.0.0",})", false, {}},
        {"comment", "{/* x */\"version\":\"2.0.0\"}", false, {}},
        {"single quotes", "{'version':'2.0.0'}", false, {}},
        {"raw control character", "{\"notes\":\"a\nb\"}", false, {}},
        // A server may send its notes in a legacy encoding: each stray byte reads as U+FFFD.
        {"invalid utf-8 in a string", "{\"notes\":\"\xC3\"}", true, {"", "", "\uFFFD"}},
        {"each invalid byte replaced",
         "{\"version\":\"2.0.0\",\"notes\":\"Oprava \x9A"
         "ablon\xE2\x82 \xED\xA0\x80 \xC3\xA1\"}",
         true,
         {"2.0.0", "", "Oprava \uFFFDablon\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \u00E1"}},
        {"invalid utf-8 in a key", "{\"x\xFF\":1,\"version\":\"2.0.0\"}", true, {"2.0.0", "", ""}},
        {"invalid utf-8 outside a string", "{\xFF\"version\":\"2.0.0\"}", false, {}},
        {"numbers beyond a double in other keys",
         R"({"version":"2.0.0","size":1e400,"min":-1E+999,"big":)" + std::string(400, '9') + R"(,"a":[1.5e309]})",
         true,
         {"2.0.0", "", ""}},
        {"number beyond a double as version", R"({"version":1e400})", false, {}},
        {"malformed numbers still fail", R"({"a":01,"version":"2.0.0"})", false, {}},
        {"number without digits after the point", R"({"a":1.,"version":"2.0.0"})", false, {}},
        {"number without exponent digits", R"({"a":1e+,"version":"2.0.0"})", false, {}},
        {"lone minus", R"({"a":-,"version":"2.0.0"})", false, {}},
        {"digits in a string untouched",
         R"({"version":"1e400","notes":"\"-5\" 01"})",
         true,
         {"1e400", "", "\"-5\" 01"}},
    };
    for (const DecodeCase& c : cases) {
        const VersionDocument doc = decodeVersionInfo(c.body);
        EXPECT_EQ(doc.err.empty(), c.ok) << c.name << ": " << doc.err;
        EXPECT_EQ(doc.info.Version, c.info.Version) << c.name;
        EXPECT_EQ(doc.info.DownloadURL, c.info.DownloadURL) << c.name;
        EXPECT_EQ(doc.info.Notes, c.info.Notes) << c.name;
    }
}

// A document whose closing brace is the byte at `closeAt` (counted from 0),
// followed by more data up to 70,000 bytes.
std::string documentClosingAt(std::size_t closeAt) {
    std::string body = R"({"version":"2.0.0","notes":")";
    body.append(closeAt - body.size() - 1, 'x');
    body += "\"}";
    body.append(70000 - body.size(), '!');
    return body;
}

TEST(DecodeVersionInfo, FirstValueMustEndWithinTheLimit) {
    ASSERT_EQ(versionBodyLimit, 65536u);
    for (std::size_t closeAt : {std::size_t{65534}, std::size_t{65535}}) {
        const std::string body = documentClosingAt(closeAt);
        ASSERT_EQ(body[closeAt], '}');
        const VersionDocument whole = decodeVersionInfo(body);
        EXPECT_TRUE(whole.err.empty()) << closeAt;
        EXPECT_EQ(whole.info.Version, "2.0.0");
        // As the client hands it over, already cut at the limit.
        EXPECT_TRUE(decodeVersionInfo(std::string_view(body).substr(0, 65536)).err.empty()) << closeAt;
    }

    const std::string late = documentClosingAt(65536);
    EXPECT_FALSE(decodeVersionInfo(late).err.empty());
    EXPECT_FALSE(decodeVersionInfo(std::string_view(late).substr(0, 65536)).err.empty());

    EXPECT_FALSE(decodeVersionInfo(std::string(65536, ' ') + "{}").err.empty());
    EXPECT_FALSE(decodeVersionInfo(std::string(65535, ' ') + "null").err.empty());
    EXPECT_TRUE(decodeVersionInfo(std::string(65532, ' ') + "null").err.empty());
}

TEST(FirstValueWatch, SaysSoWhereTheFirstValueEnds) {
    constexpr std::size_t never = std::string_view::npos;
    const std::pair<std::string_view, std::size_t> cases[] = {
        {R"({"version":"2.0.0"} {)", 18},
        {" \r\n\t{}x", 5},
        {R"({"a":"}]{[","b":[1,{"c":[]}]}xx)", 28},
        {R"({"a":"\"}\\"} )", 12},
        {R"([1,[2]]])", 6},
        {R"("a\"b" )", 5},
        {R"({"a":{})", never},
        {R"({"a":"})", never},
        {"null ", never},
        {"2 ", never},
        {"\xEF\xBB\xBF{}", never},
        {"", never},
    };
    for (const auto& [body, endsAt] : cases) {
        FirstValueWatch bytewise;
        std::size_t seen = never;
        for (std::size_t i = 0; i < body.size() && seen == never; ++i) {
            if (bytewise.feed(body.substr(i, 1))) seen = i;
        }
        EXPECT_EQ(seen, endsAt) << body;
        // It keeps saying so, and one piece gives the same answer.
        EXPECT_EQ(bytewise.feed("x"), endsAt != never) << body;
        FirstValueWatch whole;
        EXPECT_EQ(whole.feed(body), endsAt != never) << body;
    }
}

TEST(DownloadPage, TakesOnlyHttpsAddressesAsReceived) {
    const std::string fallback = "https://crm.example.cz/aplikace";
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.cz/stahnout?v=2#x", "https://example.cz/stahnout?v=2#x"},
        {"HTTPS://Example.cz/St%C3%A1hnout", "HTTPS://Example.cz/St%C3%A1hnout"},
        {"hTTpS://example.cz", "hTTpS://example.cz"},
        {"https:", "https:"},
        {"https://", "https://"},
        {"https:relative/page", "https:relative/page"},
        {"http://example.cz/d", fallback},
        {"ftp://example.cz/d", fallback},
        {"javascript:alert(1)", fallback},
        {"example.cz/d", fallback},
        {"//example.cz/d", fallback},
        {"/aplikace", fallback},
        {"", fallback},
        {" https://example.cz", fallback},
        {"\u00a0https://example.cz", fallback},
        {"https://example.cz/%zz", fallback},
        {"https://example.cz/d\n", fallback},
        {"https://exa mple.cz", fallback},
        {"https://example.cz:port", fallback},
        {"https://crm.example.cz@elsewhere.cz/", fallback},
        {"https://user:pass@example.cz/d", fallback},
        {"https://example.cz/a@b?c@d#e@f", "https://example.cz/a@b?c@d#e@f"},  // not user information
        {"https://example.cz/st ahnout", fallback},
        {"https://example.cz/\" --new-window", fallback},
        {"https://example.cz/<b>", fallback},
        {"https://example.cz\\evil.cz", fallback},
        {"https://example.cz/{x}|^`", fallback},
        {"https://example.cz/\x7f", fallback},
    };
    for (const auto& [url, page] : cases) {
        EXPECT_EQ(downloadPage("https://crm.example.cz", versionInfo{"2.0.0", url, ""}), page) << '"' << url << '"';
    }
}

TEST(UpdateMessage, AnnouncesQuotesNotesAndAsks) {
    const std::string head = "Je k\u00A0dispozici nová verze aplikace Brikolt ";
    const std::string question = "\n\nOtevřít stránku ke stažení?";
    EXPECT_EQ(updateMessage({"1.2.4-beta", "", ""}, "1.0.0"), head + "1.2.4-beta (máte 1.0.0)." + question);
    EXPECT_EQ(updateMessage({" v2.0.0 ", "https://a.cz", "Opravy chyb.\nRychlejší start."}, "1.0.0"),
              head + " v2.0.0  (máte 1.0.0).\n\nOpravy chyb.\nRychlejší start." + question);
    EXPECT_EQ(updateMessage({"2.0.0", "", " "}, "1.0.0"), head + "2.0.0 (máte 1.0.0).\n\n " + question);
}

TEST(UpdateDialog, AsksWithDownloadAndLater) {
    const shell::DialogOptions dialog = updateDialog("text", "https://crm.example.cz/aplikace");
    EXPECT_EQ(dialog.kind, shell::DialogKind::Question);
    EXPECT_EQ(dialog.title, "Nová verze");
    EXPECT_EQ(dialog.message, "text");
    EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Stáhnout", "Později"}));
    EXPECT_EQ(dialog.defaultButton, "Stáhnout");
    EXPECT_EQ(dialog.cancelButton, "Později");
    EXPECT_TRUE(dialog.icon.empty());
    // The page "Stáhnout" opens goes with the question, for it to name.
    EXPECT_EQ(dialog.opensPage, "https://crm.example.cz/aplikace");
}

TEST(AcceptsDownload, OnlyTheExactAcceptingAnswers) {
    for (std::string_view yes : {"Stáhnout", "Yes", "Ok"}) EXPECT_TRUE(acceptsDownload(yes)) << yes;
    for (std::string_view no : {"Později", "No", "", "yes", "OK", "ok", "stáhnout", "Stáhnout ", "Cancel"}) {
        EXPECT_FALSE(acceptsDownload(no)) << no;
    }
}

}  // namespace
}  // namespace brikolt
