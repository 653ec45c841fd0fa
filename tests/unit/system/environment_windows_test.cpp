/*
 * Exercises the Windows environment lookups: names match in any letter case, values come back as
 * UTF-8, and the server address, configuration folder and web profile are derived from them. Each
 * test first names the variables it will change in a SavedEnvironment, then sets or clears them
 * and reads the result back.
 */
#include <gtest/gtest.h>

#include "environment.h"
#include "server_config.h"
#include "support/test_environment.h"
#include "web_profile.h"

namespace brikolt {
namespace {

namespace fs = std::filesystem;

TEST(EnvironmentWindows, NamesMatchInAnyLetterCase) {
    const test::SavedEnvironment saved({serverVariable, "AppData"});
    test::setEnvironment(serverVariable, std::nullopt);
    // The lookup through serverVariable below can find this value only if letter case is ignored.
    test::setEnvironment("zuvovad_Izaviz", "http://localhost:8080/x");
    EXPECT_EQ(environmentValue(serverVariable), "http://localhost:8080/x");
    EXPECT_EQ(resolveServer(), "http://localhost:8080");

    test::setEnvironment("AppData", std::nullopt);
    test::setEnvironment("APPDATA", "C:\\Users\\jana\\AppData\\Roaming");
    EXPECT_EQ(userConfigDir(), fs::path(L"C:\\Users\\jana\\AppData\\Roaming"));
}

TEST(EnvironmentWindows, ValuesArriveAsUtf8) {
    const test::SavedEnvironment saved({"BRIKOLT_TEST_VALUE", "AppData"});
    const std::string values[] = {
        "",
        "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148",  // Czech letters
        "\xF0\x9F\x8C\x8A vlna",                                              // outside the BMP: a surrogate pair
        std::string(5000, 'x'),                                               // longer than a first guess
    };
    for (const std::string& value : values) {
        test::setEnvironment("BRIKOLT_TEST_VALUE", value);
        EXPECT_EQ(environmentValue("BRIKOLT_TEST_VALUE"), value);
    }
    // An unset variable reads as "", just like one set to the empty string.
    test::setEnvironment("BRIKOLT_TEST_VALUE", std::nullopt);
    EXPECT_EQ(environmentValue("BRIKOLT_TEST_VALUE"), "");

    // The folder name is kept as UTF-16, not passed through a code page.
    test::setEnvironment("AppData", "C:\\U\u017eivatel\u00e9\\Jana");
    EXPECT_EQ(userConfigDir(), fs::path(L"C:\\U\u017eivatel\u00e9\\Jana"));
}

TEST(EnvironmentWindows, ProfileFolderIsNamedAfterThisExecutable) {
    const test::SavedEnvironment saved({"AppData"});
    test::setEnvironment("AppData", "C:\\Users\\jana\\AppData\\Roaming");
    EXPECT_EQ(executablePath().filename(), fs::path(L"unit_tests.exe"));
    // The file name, extension included, becomes the last folder, so renaming the test program
    // breaks these expectations.
    EXPECT_EQ(webProfile().data, fs::path(L"C:\\Users\\jana\\AppData\\Roaming\\unit_tests.exe"));
    EXPECT_EQ(webProfile().cache, std::nullopt);  // WebView2 keeps its cache inside the profile
    // Without AppData: the roaming folder it would name.
    test::setEnvironment("AppData", "");
    // An empty AppData counts as missing. The fallback folder differs between accounts, so only
    // its form and last part are checked.
    const auto fallback = webProfile().data;
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fallback->is_absolute()) << *fallback;
    EXPECT_EQ(fallback->filename(), fs::path(L"unit_tests.exe"));
}

}  // namespace
}  // namespace brikolt
