/*
 * Checks on a real file system that ensurePrivateDirectory leaves a folder at mode 0700, whether
 * new or already there, and returns an empty string on success and a text otherwise. Each test
 * gets a scratch folder named after the process id. The umask belongs to the whole process, so the
 * fixture fixes it at 022 and puts the old one back.
 */
#include "private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace shell {
namespace {

namespace fs = std::filesystem;

// Keeps 07777 rather than 0777, so a sticky bit left over from 01777 also fails the comparison
// with 0700.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class PrivateDirectory : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("private-dir-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        oldMask = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask);
        fs::remove_all(root);
    }
    fs::path root;
    mode_t oldMask = 0;
};

TEST_F(PrivateDirectory, CreatesOwnerOnlyWithParents) {
    const fs::path dir = root / "share" / "brikolt";
    EXPECT_EQ(ensurePrivateDirectory(dir), "");
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(root / "share"), 0755u);

    // Even a mask that would take the owner's own rights away.
    ::umask(0277);
    // A folder created with 0700 under this mask comes out as 0500, so the mode asked for at
    // creation is not enough.
    EXPECT_EQ(ensurePrivateDirectory(root / "masked"), "");
    EXPECT_EQ(modeOf(root / "masked"), 0700u);
}

TEST_F(PrivateDirectory, TightensAnExistingFolderAndKeepsItsContent) {
    for (const unsigned wide : {0755u, 0777u, 0711u, 01777u, 0500u}) {
        const fs::path dir = root / "cache";
        fs::create_directories(dir);
        ::chmod(dir.c_str(), wide);
        std::ofstream(dir / "page") << "x";
        ::chmod((dir / "page").c_str(), 0644);

        EXPECT_EQ(ensurePrivateDirectory(dir), "") << std::oct << wide;
        EXPECT_EQ(modeOf(dir), 0700u) << std::oct << wide;
        EXPECT_EQ(modeOf(dir / "page"), 0644u);
        EXPECT_TRUE(fs::exists(dir / "page"));
        fs::remove_all(dir);
    }
}

TEST_F(PrivateDirectory, ReportsWhatItCannotMakePrivate) {
    std::ofstream(root / "file") << "x";
    EXPECT_NE(ensurePrivateDirectory(root / "file"), "");
    EXPECT_NE(ensurePrivateDirectory(root / "file" / "below"), "");

    // The checks above have run by now; only the change of owner needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    const fs::path foreign = root / "foreign";
    fs::create_directory(foreign);
    ::chmod(foreign.c_str(), 0755);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_NE(ensurePrivateDirectory(foreign), "");
    // Root could change this mode, so 0755 shows that a refused folder is left as it was.
    EXPECT_EQ(modeOf(foreign), 0755u);
}

}  // namespace
}  // namespace shell
