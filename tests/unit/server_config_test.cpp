#include "server_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "build_settings.h"

namespace brikolt {
namespace {

namespace fs = std::filesystem;

// Points the real environment at a private configuration directory and puts
// everything back afterwards.
class ResolveServer : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {serverVariable, "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        dir_ = fs::temp_directory_path() / ("brikolt-config-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Brikolt");
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        ::unsetenv(serverVariable);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(dir_);
    }
    void writeConfig(std::string_view bytes) const {
        std::ofstream(dir_ / "Brikolt" / "config.json", std::ios::binary) << bytes;
    }

    fs::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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
    };
    for (const FileCase& c : cases) {
        writeConfig(c.content);
        EXPECT_EQ(resolveServer(), c.expected) << c.name;
    }
}

TEST_F(ResolveServer, VariableAloneDecidesWhenSet) {
    writeConfig(R"({"server":"https://file.example.cz"})");

    ::setenv(serverVariable, "http://localhost:8080/x", 1);
    EXPECT_EQ(resolveServer(), "http://localhost:8080");

    ::setenv(serverVariable, "http://crm.example.cz", 1);  // refused: no fallback to the file
    EXPECT_EQ(resolveServer(), fallback);

    ::setenv(serverVariable, " \t", 1);  // white space is not empty
    EXPECT_EQ(resolveServer(), fallback);

    ::setenv(serverVariable, "", 1);
    EXPECT_EQ(resolveServer(), "https://file.example.cz");
    ::unsetenv(serverVariable);
    EXPECT_EQ(resolveServer(), "https://file.example.cz");
}

TEST_F(ResolveServer, UnreadableFileOrNoDirectoryFallsBack) {
    EXPECT_EQ(resolveServer(), fallback);  // absent

    fs::create_directory(dir_ / "Brikolt" / "config.json");  // not a file
    EXPECT_EQ(resolveServer(), fallback);
    fs::remove(dir_ / "Brikolt" / "config.json");

    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(userConfigDir(), std::nullopt);
    EXPECT_EQ(resolveServer(), fallback);
}

TEST_F(ResolveServer, ConfigDirectoryFollowsXdg) {
    EXPECT_EQ(userConfigDir(), dir_);
    ::setenv("HOME", "/home/jana", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // only an absolute path counts
    EXPECT_EQ(userConfigDir(), fs::path("/home/jana/.config"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(userConfigDir(), fs::path("/home/jana/.config"));
    EXPECT_EQ(configFilePath("/home/jana/.config"), fs::path("/home/jana/.config/Brikolt/config.json"));

    // HOME alone finds the file as well.
    ::setenv("HOME", dir_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(dir_ / ".config" / "Brikolt");
    std::ofstream(dir_ / ".config" / "Brikolt" / "config.json") << R"({"server":"https://home.example.cz"})";
    EXPECT_EQ(resolveServer(), "https://home.example.cz");
}

}  // namespace
}  // namespace brikolt
