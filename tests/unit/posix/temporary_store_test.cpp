/*
 * Checks temporary folders that a process holds through a lock on an owner file inside them.
 * TemporaryStore::make creates and locks one, remove() deletes it, and dropping the object without
 * remove() frees the lock but leaves the folder. sweepTemporaryStores builds on that difference:
 * it deletes the stores left behind, passes over the held ones, and returns how many it removed.
 */
#include "temporary_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace shell {
namespace {

namespace fs = std::filesystem;

class TemporaryStores : public testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("temporary-store-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override { fs::remove_all(base); }
    fs::path base;
};

TEST_F(TemporaryStores, MakesAPrivateLockedFolderAndRemovesIt) {
    std::string err;
    TemporaryStore store = TemporaryStore::make(base, err);
    ASSERT_FALSE(store.empty()) << err;
    EXPECT_TRUE(store.path().filename().string().starts_with("brikolt-"));
    EXPECT_EQ(fs::status(store.path()).permissions(), fs::perms::owner_all);
    // Gives remove() something to delete besides the owner file.
    std::ofstream(store.path() / "kept") << "x";

    // Held: another open of the owner file cannot take its lock; it names this process.
    const int other = ::open((store.path() / "owner").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file description, so a second open conflicts even within
    // one process. LOCK_NB makes that a failure instead of a wait.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    std::string pid;
    std::ifstream(store.path() / "owner") >> pid;
    EXPECT_EQ(pid, std::to_string(::getpid()));

    // Copied first, since the store is empty after remove().
    const fs::path where = store.path();
    store.remove();
    EXPECT_FALSE(fs::exists(where));
    EXPECT_TRUE(store.empty());
}

// A sweep removes the stores nobody holds, and nothing else.
TEST_F(TemporaryStores, SweepRemovesOnlyFreeStoresOfOurs) {
    std::string err;
    TemporaryStore live = TemporaryStore::make(base, err);
    ASSERT_FALSE(live.empty()) << err;
    std::ofstream(live.path() / "cookies") << "x";
    fs::path left;
    {
        TemporaryStore ended = TemporaryStore::make(base, err);
        ASSERT_FALSE(ended.empty()) << err;
        left = ended.path();  // dropped without remove(): as after SIGKILL
        fs::create_directories(left / "downloads");
        // A file in a subfolder, so the sweep has to take down a whole tree.
        std::ofstream(left / "downloads" / "half.part") << "x";
    }
    const fs::path target = base / "target";
    fs::create_directories(target);
    std::ofstream(target / "precious") << "x";
    struct Kept {
        const char* name;
        bool folder;
    };
    const Kept kept[] = {
        {"brikolt-other", false},   // a file named as a store
        {"brikolt-abc", true},      // not our pattern: too short
        {"brikolt-abcdefg", true},  // too long
        {"brikolt-ab.def", true},   // not mkdtemp's letters
        {"other-abcdef", true},     // another program's
        {"brikolt-nolock", true},   // no owner file: an older program's, or one being made
    };
    for (const Kept& k : kept) {
        if (k.folder)
            fs::create_directories(base / k.name);
        else
            std::ofstream(base / k.name) << "x";
    }
    // A store's name on a link: neither the link nor the folder it points to may go.
    fs::create_directory_symlink(target, base / "brikolt-link00");

    // Only the dropped store counts. The live one looks the same from outside, but its lock is
    // held.
    EXPECT_EQ(sweepTemporaryStores(base), 1);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(live.path() / "cookies"));
    for (const Kept& k : kept) EXPECT_TRUE(fs::exists(base / k.name)) << k.name;
    EXPECT_TRUE(fs::is_symlink(base / "brikolt-link00"));
    EXPECT_TRUE(fs::exists(target / "precious"));
    EXPECT_EQ(sweepTemporaryStores(base), 0);
}

TEST_F(TemporaryStores, ReportsABaseItCannotUse) {
    std::string err;
    const TemporaryStore store = TemporaryStore::make(base / "missing", err);
    EXPECT_TRUE(store.empty());
    EXPECT_NE(err.find("missing"), std::string::npos) << err;
    // For a sweep, a missing base is just nothing to do: it returns 0 and does not throw.
    EXPECT_EQ(sweepTemporaryStores(base / "missing"), 0);
}

}  // namespace
}  // namespace shell
