#include "download_opening.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace shell {
namespace {

namespace fs = std::filesystem;

FileIdentity identityOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DownloadOpening : public testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("download-opening-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "work");
        fs::permissions(base, fs::perms::owner_all);
        fs::permissions(base / "work", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(base); }

    // A published file in `folder` (made with `mode`, under a parent with `parentMode`).
    fs::path publish(unsigned parentMode, unsigned mode) {
        const fs::path parent = base / "home";
        const fs::path folder = parent / "Stažené";
        fs::create_directories(folder);
        ::chmod(parent.c_str(), parentMode);
        ::chmod(folder.c_str(), mode);
        std::ofstream(folder / "export.csv") << "what was downloaded";
        return folder / "export.csv";
    }
    fs::path base;
};

// Its own path where no one else can change the folders on the way; a name of ours otherwise.
TEST_F(DownloadOpening, HandsOutAPathOnlyThisUserControls) {
    struct Case {
        const char* what;
        unsigned parentMode, folderMode;
        bool ownPath;
    };
    const Case cases[] = {
        {"the user's own folder", 0700, 0755, true},      {"a sticky shared folder", 0755, 01777, true},
        {"a folder others may write", 0755, 0777, false}, {"a folder the group may write", 0755, 0775, false},
        {"a parent others may write", 0777, 0755, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = publish(c.parentMode, c.folderMode);
        const FileIdentity identity = identityOf(file);
        OpenableDownload got = openableDownload(file, identity, (base / "work").string());
        ASSERT_EQ(got.err, "");
        ASSERT_FALSE(got.changed);
        if (c.ownPath) {
            EXPECT_EQ(got.path, file.string());
        } else {
            const fs::path handed(got.path);
            EXPECT_EQ(handed.filename(), "export.csv");
            EXPECT_TRUE(handed.parent_path().filename().string().starts_with("download-"));
            EXPECT_EQ(handed.parent_path().parent_path(), base / "work");
            EXPECT_EQ(identityOf(handed).inode, identity.inode);
            // What the name in the shared folder holds later is no concern of the application's.
            fs::remove(file);
            std::ofstream(file) << "swapped";
            EXPECT_EQ(contentOf(handed), "what was downloaded");
            // The sweep of leftover work folders keeps it while held, and removes it after.
            removeLeftoverDownloadFolders((base / "work").string());
            EXPECT_TRUE(fs::exists(handed));
            got.hold = FileDescriptor();
            removeLeftoverDownloadFolders((base / "work").string());
            EXPECT_TRUE(fs::is_empty(base / "work"));
        }
        fs::remove_all(base / "home");
        fs::remove_all(base / "work");
        fs::create_directories(base / "work");
    }
}

TEST_F(DownloadOpening, RefusesWhatIsNoLongerThePublishedFile) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& file);
    };
    const Case cases[] = {
        {"replaced by another file",
         [](const fs::path& f) {
             std::ofstream(f.string() + ".new") << "other";
             fs::rename(f.string() + ".new", f);
         }},
        {"replaced by a link to it",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".kept");
             fs::create_symlink(f.string() + ".kept", f);
         }},
        {"removed", [](const fs::path& f) { fs::remove(f); }},
        {"replaced by a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = publish(0755, 0777);
        const FileIdentity identity = identityOf(file);
        c.change(file);
        const OpenableDownload got = openableDownload(file, identity, (base / "work").string());
        EXPECT_TRUE(got.changed);
        EXPECT_EQ(got.path, "");
        EXPECT_TRUE(fs::is_empty(base / "work"));
        fs::remove_all(base / "home");
    }
    // Never published: nothing to compare with.
    const fs::path file = publish(0700, 0700);
    EXPECT_TRUE(openableDownload(file, {}, (base / "work").string()).changed);
}

}  // namespace
}  // namespace shell
