#include "crash_recovery.h"

#include <gtest/gtest.h>

#include <vector>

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
