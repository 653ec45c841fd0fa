#include "crash_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_failure_page.h"

namespace shell {
namespace {

TEST(CrashRecovery, ReloadsOnceAndNoticesACrashWithinTheWindowOfTheLast) {
    using std::chrono::milliseconds;
    using enum AfterCrash;
    const struct {
        const char* name;
        std::vector<milliseconds> at;  // since the first crash
        std::vector<AfterCrash> expected;
    } cases[] = {
        {"one crash", {milliseconds(0)}, {Reload}},
        {"again at once", {milliseconds(0), milliseconds(0)}, {Reload, Notice}},
        {"again just within", {milliseconds(0), crashRepeatWindow - milliseconds(1)}, {Reload, Notice}},
        {"again just after", {milliseconds(0), crashRepeatWindow}, {Reload, Reload}},
        // Each crash counts from the one before, the noticed ones too.
        {"keeps crashing",
         {milliseconds(0), milliseconds(9000), milliseconds(18000), milliseconds(27000)},
         {Reload, Notice, Notice, Notice}},
        {"quiet, then again",
         {milliseconds(0), milliseconds(5000), milliseconds(60000), milliseconds(61000)},
         {Reload, Notice, Reload, Notice}},
    };
    const CrashRecovery::Clock::time_point start = CrashRecovery::Clock::now();
    for (const auto& c : cases) {
        CrashRecovery recovery;
        std::vector<AfterCrash> got;
        for (const milliseconds at : c.at) got.push_back(recovery.crashed(start + at));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(CrashRecovery, TheFirstCrashReloadsWhateverTheClockSays) {
    // A clock that has only just started (or stands at its epoch) is no earlier crash.
    CrashRecovery recovery;
    EXPECT_EQ(recovery.crashed(CrashRecovery::Clock::time_point{}), AfterCrash::Reload);
    EXPECT_EQ(recovery.crashed(CrashRecovery::Clock::time_point{} + std::chrono::seconds(1)), AfterCrash::Notice);
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(CrashedAgainPage, SaysSoAndReloadsTheAddressFromAFocusedButton) {
    const std::string page = crashedAgainPage("https://crm.example.cz/zakazky?a=1&b=\"2\"");
    EXPECT_NE(page.find("<p>Stránka znovu přestala fungovat.</p>"), std::string::npos);
    // The address is only text: quotes and ampersands cannot end the link.
    EXPECT_NE(page.find("id=\"reload\" role=\"button\" href=\"https://crm.example.cz/zakazky?a=1&amp;b=&quot;2&quot;\""
                        ">Načíst znovu</a>"),
              std::string::npos);
    EXPECT_NE(page.find("getElementById(\"reload\").focus()"), std::string::npos);
    // The loader's look: its background and heading.
    EXPECT_NE(page.find("background: #fbfcfe"), std::string::npos);
    EXPECT_NE(page.find("<h1>Brikolt</h1>"), std::string::npos);
}

}  // namespace
}  // namespace shell
