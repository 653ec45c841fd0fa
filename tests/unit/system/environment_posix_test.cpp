#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "build_settings.h"
#include "environment.h"
#include "server_config.h"
#include "support/test_environment.h"

namespace brikolt {
namespace {

namespace fs = std::filesystem;

TEST(EnvironmentPosix, ConfigDirectoryFollowsXdg) {
    const test::SavedEnvironment saved({"XDG_CONFIG_HOME", "HOME", serverVariable});
    const fs::path dir = fs::temp_directory_path() / ("brikolt-home-" + std::to_string(::getpid()));
    test::setEnvironment(serverVariable, std::nullopt);

    test::setEnvironment("XDG_CONFIG_HOME", dir.string());
    EXPECT_EQ(userConfigDir(), dir);
    test::setEnvironment("HOME", "/home/jana");
    test::setEnvironment("XDG_CONFIG_HOME", "relative/cfg");  // only an absolute path counts
    EXPECT_EQ(userConfigDir(), fs::path("/home/jana/.config"));
    test::setEnvironment("XDG_CONFIG_HOME", "");
    EXPECT_EQ(userConfigDir(), fs::path("/home/jana/.config"));
    EXPECT_EQ(configFilePath("/home/jana/.config"), fs::path("/home/jana/.config/Brikolt/config.json"));

    // HOME alone finds the file as well.
    test::setEnvironment("HOME", dir.string());
    test::setEnvironment("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(dir / ".config" / "Brikolt");
    std::ofstream(dir / ".config" / "Brikolt" / "config.json") << R"({"server":"https://home.example.cz"})";
    EXPECT_EQ(resolveServer(), "https://home.example.cz");
    fs::remove_all(dir);
}

// The profile's folders, as the web view's data and cache go.
TEST(EnvironmentPosix, DataAndCacheDirectoriesFollowXdg) {
    const test::SavedEnvironment saved({"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"});
    const struct {
        std::optional<std::string> data, cache;
        fs::path expectedData, expectedCache;
    } cases[] = {
        {"/xdg/data", "/xdg/cache", "/xdg/data", "/xdg/cache"},
        {std::nullopt, std::nullopt, "/home/jana/.local/share", "/home/jana/.cache"},
        {"", "", "/home/jana/.local/share", "/home/jana/.cache"},
        {"relative/data", "relative/cache", "/home/jana/.local/share", "/home/jana/.cache"},  // only absolute counts
    };
    test::setEnvironment("HOME", "/home/jana");
    for (const auto& c : cases) {
        test::setEnvironment("XDG_DATA_HOME", c.data);
        test::setEnvironment("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(userDataDir(), c.expectedData) << c.data.value_or("(unset)");
        EXPECT_EQ(userCacheDir(), c.expectedCache) << c.cache.value_or("(unset)");
    }
    // Without HOME: the home folder of the user database.
    test::setEnvironment("HOME", std::nullopt);
    test::setEnvironment("XDG_DATA_HOME", std::nullopt);
    ASSERT_TRUE(userDataDir().has_value());
    EXPECT_TRUE(userDataDir()->is_absolute());
    EXPECT_EQ(userDataDir()->filename(), "share");
}

// Nothing but a regular file is read, and nothing is waited for: a FIFO with
// no writer would hold the start for ever, a device would never end.
TEST(EnvironmentPosix, ConfigFileThatIsNoFileGivesTheDefaultAtOnce) {
    const test::SavedEnvironment saved({"XDG_CONFIG_HOME", serverVariable});
    const fs::path dir = fs::temp_directory_path() / ("brikolt-special-" + std::to_string(::getpid()));
    const fs::path file = configFilePath(dir);
    test::setEnvironment(serverVariable, std::nullopt);
    test::setEnvironment("XDG_CONFIG_HOME", dir.string());
    const struct {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        c.make(file);
        EXPECT_EQ(resolveServer(), std::string(defaultServer));
        EXPECT_NE(readSmallFile(file, 64 * 1024).err, "");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace brikolt
