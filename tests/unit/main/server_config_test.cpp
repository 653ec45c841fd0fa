#include "server_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "build_settings.h"
#include "support/test_environment.h"

namespace brikolt {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Points the real environment at a private configuration directory, whose
// name is not ASCII, and puts everything back afterwards.
class ResolveServer : public testing::Test {
protected:
    void SetUp() override {
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / pathFromUtf8("brikolt-nastaven\u00ed-" + test + "-" + std::to_string(stamp));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Brikolt");
        test::setEnvironment(test::configDirVariables.front(), utf8(dir_));
        test::setEnvironment(serverVariable, std::nullopt);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void writeConfig(std::string_view bytes) const {
        std::ofstream(dir_ / "Brikolt" / "config.json", std::ios::binary) << bytes;
    }

    test::SavedEnvironment saved_{[] {
        std::vector<std::string> names = test::configDirVariables;
        names.push_back(serverVariable);
        return names;
    }()};
    fs::path dir_;
};

const std::string fallback(defaultServer);

struct FileCase {
    const char* name;
    std::string content;
    std::string expected;
};

TEST_F(ResolveServer, FileContentDecidesWhenVariableIsEmpty) {
    using namespace std::string_literals;
    const std::vector<FileCase> cases = {
        {"plain", R"({"server":"https://crm.example.cz/app"})", "https://crm.example.cz"},
        {"white space around", " \r\n\t{ \"server\" : \"https://crm.example.cz\" } \n", "https://crm.example.cz"},
        {"escapes decoded", R"({"server":"https:\/\/crm.example.cz\u002fx"})", "https://crm.example.cz"},
        {"other letter case", R"({"SeRvEr":"https://crm.example.cz"})", "https://crm.example.cz"},
        {"long s folds to s", "{\"\u017Ferver\":\"https://crm.example.cz\"}", "https://crm.example.cz"},
        {"look-alike does not fold", "{\"\u0455erver\":\"https://crm.example.cz\"}", fallback},
        {"other members ignored", R"({"a":[1,{"server":5}],"server":"https://crm.example.cz","b":{"x":null},"c":true})",
         "https://crm.example.cz"},
        {"last duplicate wins", R"({"server":"https://a.cz","Server":"https://b.cz"})", "https://b.cz"},
        {"null after a string keeps it", R"({"server":"https://a.cz","server":null})", "https://a.cz"},
        {"nested server ignored", R"({"x":{"server":"https://a.cz"}})", fallback},
        {"missing member", R"({"name":"x"})", fallback},
        {"null member", R"({"server":null})", fallback},
        {"top-level null", "null", fallback},
        {"number", R"({"server":443})", fallback},
        {"boolean", R"({"server":true})", fallback},
        {"object", R"({"server":{"url":"https://a.cz"}})", fallback},
        {"array", R"({"server":["https://a.cz"]})", fallback},
        {"wrong type after a good one", R"({"server":"https://a.cz","SERVER":1})", fallback},
        {"top-level array", R"(["https://a.cz"])", fallback},
        {"top-level string", R"("https://a.cz")", fallback},
        {"byte-order mark", "\xEF\xBB\xBF{\"server\":\"https://a.cz\"}", fallback},
        {"utf-16", "{\0\"\0s\0e\0r\0v\0e\0r\0\"\0:\0\"\0h\0\"\0}\0"s, fallback},
        {"empty", "", fallback},
        {"only white space", "  \n", fallback},
        {"trailing value", R"({"server":"https://a.cz"} {})", fallback},
        {"trailing garbage", R"({"server":"https://a.cz"}x)", fallback},
        {"error after the member", R"({"server":"https://a.cz",})", fallback},
        {"comment", "{\"server\":\"https://a.cz\"} // x", fallback},
        {"invalid utf-8", "{\"server\":\"https://a.cz\",\"x\":\"\xC3\"}", fallback},
        {"number beyond a double in another member", R"({"size":1e400,"server":"https://a.cz","n":-9e999})",
         "https://a.cz"},
        {"malformed number in another member", R"({"size":1.e4,"server":"https://a.cz"})", fallback},
        {"refused address", R"({"server":"http://crm.example.cz"})", fallback},
        {"white space only", R"({"server":"  "})", fallback},
        {"64 KiB", R"({"server":"https://a.cz"})" + std::string(64 * 1024 - 25, ' '), "https://a.cz"},
        {"one byte more", R"({"server":"https://a.cz"})" + std::string(64 * 1024 - 24, ' '), fallback},
        {"10 MB", R"({"server":"https://a.cz"})" + std::string(10'000'000, ' '), fallback},
    };
    for (const FileCase& c : cases) {
        writeConfig(c.content);
        EXPECT_EQ(resolveServer(), c.expected) << c.name;
    }
}

TEST_F(ResolveServer, VariableAloneDecidesWhenSet) {
    writeConfig(R"({"server":"https://file.example.cz"})");

    test::setEnvironment(serverVariable, "http://localhost:8080/x");
    EXPECT_EQ(resolveServer(), "http://localhost:8080");

    test::setEnvironment(serverVariable, "http://crm.example.cz");  // refused: no fallback to the file
    EXPECT_EQ(resolveServer(), fallback);

    test::setEnvironment(serverVariable, " \t");  // white space is not empty
    EXPECT_EQ(resolveServer(), fallback);

    test::setEnvironment(serverVariable, "");
    EXPECT_EQ(resolveServer(), "https://file.example.cz");
    test::setEnvironment(serverVariable, std::nullopt);
    EXPECT_EQ(resolveServer(), "https://file.example.cz");
}

TEST_F(ResolveServer, UnreadableFileOrNoDirectoryFallsBack) {
    EXPECT_EQ(resolveServer(), fallback);  // absent

    fs::create_directory(dir_ / "Brikolt" / "config.json");  // not a file
    EXPECT_EQ(resolveServer(), fallback);
    fs::remove(dir_ / "Brikolt" / "config.json");

    for (const std::string& name : test::configDirVariables) test::setEnvironment(name, std::nullopt);
    EXPECT_EQ(userConfigDir(), std::nullopt);
    for (const std::string& name : test::configDirVariables) test::setEnvironment(name, "");
    EXPECT_EQ(userConfigDir(), std::nullopt);
    EXPECT_EQ(resolveServer(), fallback);
}

}  // namespace
}  // namespace brikolt
