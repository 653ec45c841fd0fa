/*
 * Checks where the configuration file is looked for on POSIX systems and what the server address
 * becomes when something odd lies at that path. Environment variables belong to the whole process,
 * so each test first names the ones it changes to a SavedEnvironment, then unsets serverVariable
 * so that a value from outside cannot decide the result. Files go to a temporary folder named
 * after the process id.
 */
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
    // Path building only: nothing under /home/jana has to exist for these checks.
    EXPECT_EQ(configFilePath("/home/jana/.config"), fs::path("/home/jana/.config/Brikolt/config.json"));

    // HOME alone finds the file as well.
    test::setEnvironment("HOME", dir.string());
    // Unset is a separate case from the empty value above; both must lead to .config under HOME.
    test::setEnvironment("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(dir / ".config" / "Brikolt");
    std::ofstream(dir / ".config" / "Brikolt" / "config.json") << R"({"server":"https://home.example.cz"})";
    EXPECT_EQ(resolveServer(), "https://home.example.cz");
    fs::remove_all(dir);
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
        // Lambdas without captures convert to this plain pointer. A failed ASSERT inside one
        // returns from the lambda only, so the loop still goes on to its checks.
        void (*make)(const fs::path&);
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a free path, since mkfifo and create_symlink fail on an existing one.
        // For the link this removes the link itself, not the device it points to.
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        c.make(file);
        // resolveServer gives the default without telling why, so the next check asks the reader
        // directly for its error. A read that waited on the FIFO would hang here rather than fail.
        EXPECT_EQ(resolveServer(), std::string(defaultServer));
        EXPECT_NE(readSmallFile(file, 64 * 1024).err, "");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace brikolt
