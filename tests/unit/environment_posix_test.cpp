#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
}  // namespace brikolt
