/*
 * Runs the download file functions on a real folder tree under the system's temporary directory
 * and checks what is left on disk. The tests begin downloads through the fixture, which fills the
 * partial file itself in place of a web view, then publish or discard them and compare the
 * folder's entries and contents. A download gets its final name when it is published, not when it
 * begins.
 */
#include "download_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace shell {
namespace {

namespace fs = std::filesystem;

class DownloadFileTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart; a tree left behind
        // under the same name is cleared before use.
        root_ = fs::temp_directory_path() / ("download-file-test-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // Only the path is set here. The folder stays missing, so a test that needs it beforehand
        // has to create it.
        folder_ = (root_ / "Stažené").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    }
    // Lists one level, work folders included, so an exact comparison also shows that none of them
    // stayed behind. The iterator throws if the folder does not exist.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.insert(e.path().filename().string());
        return names;
    }
    PartialDownload begin(const std::string& name, const std::string& content) {
        PartialDownloadResult r = beginDownloadFile(folder_, name);
        EXPECT_EQ(r.err, "");
        // The partial file lies two levels down, in a work folder inside the target folder.
        EXPECT_EQ(fs::path(r.partial.path()).parent_path().parent_path(), fs::path(folder_));
        write(r.partial.path(), content);
        return r.partial;
    }

    fs::path root_;
    std::string folder_;
};

TEST_F(DownloadFileTest, ExistingFilesSurviveAndEachDownloadGetsANameOfItsOwn) {
    const PartialDownload first = begin("export.csv", "first");  // creates the missing folder
    write(fs::path(folder_) / "export.csv", "mine");
    const PartialDownload second = begin("export.csv", "second");
    const PartialDownload third = begin("README", "third");
    EXPECT_NE(first.workFolder, second.workFolder);

    // The second download is published first: "export.csv" is taken, so it gets (1), and the
    // first, though begun earlier, finds (1) taken too and gets (2).
    EXPECT_EQ(publishDownloadFile(second).name, "export (1).csv");
    EXPECT_EQ(publishDownloadFile(first).name, "export (2).csv");
    // This file appears after the third download began, so a name picked at the beginning would
    // overwrite it. Without an extension the number goes at the end.
    write(fs::path(folder_) / "README", "mine too");
    EXPECT_EQ(publishDownloadFile(third).name, "README (1)");

    EXPECT_EQ(entries(),
              (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv", "README", "README (1)"}));
    EXPECT_EQ(read(fs::path(folder_) / "export.csv"), "mine");
    EXPECT_EQ(read(fs::path(folder_) / "export (1).csv"), "second");
    EXPECT_EQ(read(fs::path(folder_) / "export (2).csv"), "first");
    EXPECT_EQ(read(fs::path(folder_) / "README"), "mine too");
}

TEST_F(DownloadFileTest, DiscardRemovesOnlyWhatIsInsideTheDownloadsOwnFolder) {
    fs::create_directories(folder_);
    write(fs::path(folder_) / "export.csv", "mine");
    const PartialDownload partial = begin("export.csv", "half");
    // A side file next to the partial one must go as well, which removing the partial file alone
    // would not achieve.
    write(partial.path() + ".wkdownload", "what the web view keeps aside");
    discardDownloadFile(partial);
    EXPECT_EQ(entries(), std::set<std::string>{"export.csv"});
    EXPECT_EQ(read(fs::path(folder_) / "export.csv"), "mine");
    discardDownloadFile(partial);  // twice is harmless
    discardDownloadFile(PartialDownload{});
}

TEST_F(DownloadFileTest, FailsWithoutAFolderToWriteTo) {
    fs::create_directories(root_);
    // A regular file at the folder's path makes creating the folder fail for any user, even one
    // whom permissions do not stop.
    write(folder_, "a file where the folder should be");
    const PartialDownloadResult r = beginDownloadFile(folder_, "export.csv");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(read(folder_), "a file where the folder should be");

    // The finished file vanished (or never came): an error, nothing published.
    fs::remove(folder_);
    const PartialDownload partial = begin("export.csv", "x");
    fs::remove(partial.path());
    EXPECT_NE(publishDownloadFile(partial).err, "");
    // After the failed publish and this discard, not even the work folder may remain.
    discardDownloadFile(partial);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace shell
