/*
 * Checks that webProfileDir() joins the configuration folder with the executable's file name, and
 * gives nullopt when either is missing.
 */
#include "web_profile.h"

#include <gtest/gtest.h>

namespace brikolt {
namespace {

namespace fs = std::filesystem;

TEST(WebProfileDir, NamedAfterTheExecutableWithItsExtension) {
    const fs::path config = fs::path("home") / "Roaming";
    const fs::path apps = fs::path("apps") / "Brikolt";
    // Empty paths count as missing too; joined as they are, they would give a relative
    // "brikolt.exe" or the configuration folder itself.
    const struct {
        std::optional<fs::path> configDir;
        fs::path executable;
        std::optional<fs::path> expected;
    } cases[] = {
        {config, apps / "brikolt.exe", config / "brikolt.exe"},
        {config, apps / "brikolt-kopie.exe", config / "brikolt-kopie.exe"},  // a renamed copy: a profile of its own
        {config, apps / "brikolt", config / "brikolt"},
        {config, apps / fs::path(u8"b\u0159\u00edza.exe"), config / fs::path(u8"b\u0159\u00edza.exe")},
        {std::nullopt, apps / "brikolt.exe", std::nullopt},
        {fs::path(), apps / "brikolt.exe", std::nullopt},
        {config, fs::path(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(webProfileDir(c.configDir, c.executable), c.expected) << c.executable;
}

}  // namespace
}  // namespace brikolt
