// Every Czech text of the program, read from its sources: string literals of
// the C++ files (those holding a Czech letter) and the loader page's text.
// A one-letter preposition or conjunction is followed by a non-breaking
// space, so that it never ends a line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Text {
    std::string where;
    std::string text;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The literal starting at `i` (its opening quote), escapes read as the
// compiler does for the few the texts use; `i` ends past it.
std::string normalLiteral(const std::string& source, std::size_t& i) {
    std::string text;
    for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] != '\\' || i + 1 >= source.size()) {
            text += source[i];
            continue;
        }
        const char next = source[++i];
        if (next == 'n' || next == 't') {
            text += ' ';
        } else if ((next == 'u' || next == 'x') && source.compare(i + 1, 4, "00A0") == 0) {
            text += "\u00A0";
            i += 4;
        } else if (next == 'x' && source.compare(i + 1, 2, "a0") == 0) {
            text += "\u00A0";
            i += 2;
        } else {
            text += next;
        }
    }
    ++i;
    return text;
}

// String literals of a C++ source, comments and character literals left out.
std::vector<std::string> cppLiterals(const std::string& source) {
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i);
            if (i != std::string::npos) i += 2;
        } else if (source.compare(i, 2, "R\"") == 0) {
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            found.push_back(source.substr(open + 1, end - open - 1));
            i = end == std::string::npos ? end : end + close.size();
        } else if (source[i] == '\'') {
            i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2)) + 1;
        } else if (source[i] == '"') {
            found.push_back(normalLiteral(source, i));
        } else {
            ++i;
        }
        if (i == std::string::npos) break;
    }
    return found;
}

// A page's text as it shows: scripts, styles and tags left out.
std::string pageText(std::string html) {
    for (const char* element : {"script", "style"}) {
        const std::string open = std::string("<") + element, close = std::string("</") + element + ">";
        for (std::size_t at; (at = html.find(open)) != std::string::npos;) {
            const std::size_t end = html.find(close, at);
            html.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    }
    std::string text;
    bool inTag = false;
    for (const char c : html) {
        if (c == '<') inTag = true;
        if (!inTag) text += c;
        if (c == '>') inTag = false;
    }
    return text;
}

bool holdsCzechLetter(const std::string& text) {
    for (const char* letter :
         {"á", "č", "ď", "é", "ě", "í", "ň", "ó", "ř", "š", "ť", "ú", "ů", "ý", "ž", "Č", "Ř", "Š", "Ž", "Ú"}) {
        if (text.find(letter) != std::string::npos) return true;
    }
    return false;
}

// What may stand before a word: a space, a bracket, a quotation mark, a dash.
bool beforeAWord(const std::string& text, std::size_t at) {
    if (at == 0) return true;
    const auto c = static_cast<unsigned char>(text[at - 1]);
    if (c < 0x80) return std::string_view(" \n\t(\"'>/").find(static_cast<char>(c)) != std::string_view::npos;
    for (const char* mark : {"„", "–", "\u00A0"}) {
        const std::size_t n = std::string_view(mark).size();
        if (at >= n && text.compare(at - n, n, mark) == 0) return true;
    }
    return false;
}

// Each one-letter word of `text` that a plain space follows, with a bit of its context.
std::vector<std::string> looseOneLetterWords(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (std::string_view("kvszouaiKVSZOUAI").find(text[i]) == std::string_view::npos) continue;
        if (text[i + 1] == ' ' && beforeAWord(text, i)) found.push_back(text.substr(i > 12 ? i - 12 : 0, 30));
    }
    return found;
}

std::vector<Text> czechTexts() {
    std::vector<Text> texts;
    const fs::path root = fs::path(BRIKOLT_SOURCE_DIR) / "desktop";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const std::string where = fs::relative(path, root).generic_string();
        if (path.extension() == ".cpp" || path.extension() == ".h") {
            for (std::string& literal : cppLiterals(readAll(path)))
                if (holdsCzechLetter(literal)) texts.push_back({where, std::move(literal)});
        } else if (path.extension() == ".html") {
            texts.push_back({where, pageText(readAll(path))});
        }
    }
    return texts;
}

TEST(CzechTypography, TheScanFindsWhatItLooksFor) {
    const struct {
        const char* source;
        std::vector<std::string> literals;
    } cases[] = {
        {"f(\"a\", 'x', '\\\"'); // \"in a comment\"\n/* \"and a block\" */ g(\"b\\\"c\");", {"a", "b\"c"}},
        {"auto s = R\"js(say \"k serveru\")js\";", {"say \"k serveru\""}},
        {"\"k\\u00A0serveru\\n\"", {"k\u00A0serveru "}},
    };
    for (const auto& c : cases) EXPECT_EQ(cppLiterals(c.source), c.literals) << c.source;
    EXPECT_EQ(pageText("<p>Připojení k <b>serveru</b></p><script>a = 1</script>"), "Připojení k serveru");

    EXPECT_EQ(looseOneLetterWords("Připojení k serveru").size(), 1u);
    EXPECT_EQ(looseOneLetterWords("Otevřít „v aplikaci“").size(), 1u);
    EXPECT_EQ(looseOneLetterWords("a tak").size(), 1u);
    EXPECT_TRUE(looseOneLetterWords("k\u00A0serveru, a\u00A0proto").empty());
    // A word that ends in one of the letters is no one-letter word.
    EXPECT_TRUE(looseOneLetterWords("Stahuje se soubor, žádná data").empty());
}

TEST(CzechTypography, NoOneLetterWordEndsALine) {
    const std::vector<Text> texts = czechTexts();
    ASSERT_GT(texts.size(), 20u) << "the scan found hardly any Czech texts: is " << BRIKOLT_SOURCE_DIR << " right?";
    for (const Text& t : texts)
        for (const std::string& loose : looseOneLetterWords(t.text)) ADD_FAILURE() << t.where << ": …" << loose << "…";
}

}  // namespace
