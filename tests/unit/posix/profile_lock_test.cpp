#include "profile_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace shell {
namespace {

namespace fs = std::filesystem;
using State = ProfileLock::State;
using std::chrono::milliseconds;

TEST(ProfileLock, OneHolderAtATimeAndTheFileLeftBehindHoldsNoOne) {
    const fs::path dir = fs::temp_directory_path() / ("profile-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    std::optional<ProfileLock> first = ProfileLock::take(dir, milliseconds(0));
    EXPECT_EQ(first->state(), State::Held);
    // Each take opens the file anew, as another process would.
    EXPECT_EQ(ProfileLock::take(dir, milliseconds(0)).state(), State::Busy);
    EXPECT_EQ(ProfileLock::take(dir, milliseconds(120)).state(), State::Busy);

    ProfileLock moved = std::move(*first);
    first.reset();
    EXPECT_EQ(moved.state(), State::Held);
    EXPECT_EQ(ProfileLock::take(dir, milliseconds(0)).state(), State::Busy);

    moved = ProfileLock();
    EXPECT_TRUE(fs::exists(dir / "lock"));
    EXPECT_EQ(ProfileLock::take(dir, milliseconds(0)).state(), State::Held);

    // Nowhere to put the file: nothing to hold, and no one to wait for.
    EXPECT_EQ(ProfileLock::take(dir / "missing", milliseconds(0)).state(), State::Unavailable);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace shell
