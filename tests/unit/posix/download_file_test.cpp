#include "download_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
        const std::string name = "download-file-test-" + std::to_string(::getpid()) + "-" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / name;
        fs::remove_all(root_);
        folder_ = (root_ / "Stažené").string();
        work_ = (root_ / "cache" / "downloads").string();
        // Another file system for the work folders, where there is one at hand.
        otherRoot_ = fs::path("/dev/shm") / name;
        fs::remove_all(otherRoot_);
    }
    void TearDown() override {
        fs::remove_all(root_);
        fs::remove_all(otherRoot_);
    }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    }
    static std::set<std::string> entries(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    std::set<std::string> entries() const { return entries(folder_); }
    PartialDownload begin(const std::string& name, const std::string& content) {
        PartialDownloadResult r = beginDownloadFile(folder_, work_, name);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(fs::path(r.partial.path()).parent_path().parent_path(), fs::path(work_));
        write(r.partial.path(), content);
        return std::move(r.partial);
    }

    fs::path root_;
    fs::path otherRoot_;
    std::string folder_;
    std::string work_;
};

TEST_F(DownloadFileTest, ExistingFilesSurviveAndEachDownloadGetsANameOfItsOwn) {
    struct {
        const char* name;
        bool otherFileSystem;  // published by copy instead of rename
    } cases[] = {{"same file system", false}, {"another file system", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        if (c.otherFileSystem) {
            struct stat a {
            }, b{};
            fs::create_directories(otherRoot_);
            fs::create_directories(root_);
            if (::stat(otherRoot_.c_str(), &a) != 0 || ::stat(root_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
                GTEST_SKIP() << "no second file system at hand";
            }
            work_ = (otherRoot_ / "downloads").string();
        }
        const PartialDownload first = begin("export.csv", "first");  // creates the missing folders
        write(fs::path(folder_) / "export.csv", "mine");
        const PartialDownload second = begin("export.csv", "second");
        const PartialDownload third = begin("README", "third");
        EXPECT_NE(first.workName, second.workName);
        EXPECT_EQ(entries(), std::set<std::string>{"export.csv"});  // nothing of ours while they run

        EXPECT_EQ(publishDownloadFile(second).name, "export (1).csv");
        EXPECT_EQ(publishDownloadFile(first).name, "export (2).csv");
        write(fs::path(folder_) / "README", "mine too");
        EXPECT_EQ(publishDownloadFile(third).name, "README (1)");

        EXPECT_EQ(entries(),
                  (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv", "README", "README (1)"}));
        EXPECT_EQ(read(fs::path(folder_) / "export.csv"), "mine");
        EXPECT_EQ(read(fs::path(folder_) / "export (1).csv"), "second");
        EXPECT_EQ(read(fs::path(folder_) / "export (2).csv"), "first");
        EXPECT_EQ(read(fs::path(folder_) / "README"), "mine too");
        EXPECT_TRUE(fs::is_empty(work_));
    }
}

// Someone puts links in the download folder under the names the file would
// get: they are names taken, never followed.
TEST_F(DownloadFileTest, LinksInTheDownloadFolderAreNeverFollowed) {
    const fs::path victim = root_ / "Dokumenty";
    fs::create_directories(victim);
    fs::create_directories(folder_);
    write(victim / "export.csv", "victim's export");
    fs::create_symlink(victim / "export.csv", fs::path(folder_) / "export.csv");
    fs::create_directory_symlink(victim, fs::path(folder_) / "export (1).csv");
    const PartialDownload partial = begin("export.csv", "downloaded");
    EXPECT_EQ(publishDownloadFile(partial).name, "export (2).csv");
    EXPECT_EQ(read(victim / "export.csv"), "victim's export");
    EXPECT_EQ(entries(victim), std::set<std::string>{"export.csv"});
    EXPECT_EQ(read(fs::path(folder_) / "export (2).csv"), "downloaded");
}

TEST_F(DownloadFileTest, OnlyThePublishedFileAndFolderCountAsTheSame) {
    const PublishedDownload published = publishDownloadFile(begin("faktura.pdf", "%PDF"));
    ASSERT_EQ(published.err, "");
    const std::string path = folder_ + "/" + published.name;
    EXPECT_TRUE(stillTheSame(path, published.file, false));
    EXPECT_TRUE(stillTheSame(folder_, published.folder, true));
    // A folder reached through the user's own link is still that folder.
    fs::create_directory_symlink(folder_, root_ / "odkaz");
    EXPECT_TRUE(stillTheSame((root_ / "odkaz").string(), published.folder, true));

    const struct {
        const char* what;
        void (*swap)(const std::string& file, const fs::path& root);
    } swaps[] = {
        {"another file renamed over it",
         [](const std::string& file, const fs::path& root) {
             write(root / "jiny.pdf", "%PDF other");
             fs::rename(root / "jiny.pdf", file);
         }},
        {"a link to it in its place",
         [](const std::string& file, const fs::path& root) {
             fs::rename(file, root / "puvodni.pdf");
             fs::create_symlink(root / "puvodni.pdf", file);
         }},
        {"a folder in its place",
         [](const std::string& file, const fs::path&) {
             fs::remove_all(file);
             fs::create_directory(file);
         }},
        {"gone", [](const std::string& file, const fs::path&) { fs::remove_all(file); }},
    };
    for (const auto& s : swaps) {
        const PublishedDownload again = publishDownloadFile(begin("doklad.pdf", "%PDF"));
        ASSERT_EQ(again.err, "");
        const std::string target = folder_ + "/" + again.name;
        s.swap(target, root_);
        EXPECT_FALSE(stillTheSame(target, again.file, false)) << s.what;
        fs::remove_all(target);
        fs::remove_all(root_ / "puvodni.pdf");
    }
    EXPECT_FALSE(stillTheSame(path, FileIdentity{}, false));
    EXPECT_FALSE(stillTheSame(path, published.folder, true));
}

TEST_F(DownloadFileTest, DiscardRemovesOnlyWhatIsInsideTheDownloadsOwnFolder) {
    fs::create_directories(folder_);
    write(fs::path(folder_) / "export.csv", "mine");
    const PartialDownload partial = begin("export.csv", "half");
    write(partial.path() + ".wkdownload", "what the web view keeps aside");
    discardDownloadFile(partial);
    EXPECT_EQ(entries(), std::set<std::string>{"export.csv"});
    EXPECT_EQ(read(fs::path(folder_) / "export.csv"), "mine");
    EXPECT_TRUE(fs::is_empty(work_));
    discardDownloadFile(partial);  // twice is harmless
    discardDownloadFile(PartialDownload{});
}

TEST_F(DownloadFileTest, FailsWithoutAFolderToWriteToOrAWorkRootOfOurOwn) {
    fs::create_directories(root_);
    write(folder_, "a file where the folder should be");
    EXPECT_NE(beginDownloadFile(folder_, work_, "export.csv").err, "");
    EXPECT_EQ(read(folder_), "a file where the folder should be");
    fs::remove(folder_);

    // A work root of ours that others may enter is closed to them; a link in its place is not used.
    fs::create_directories(work_);
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    PartialDownloadResult opened = beginDownloadFile(folder_, work_, "export.csv");
    EXPECT_EQ(opened.err, "");
    EXPECT_EQ(fs::status(work_).permissions(), fs::perms::owner_all);
    discardDownloadFile(opened.partial);
    fs::remove(work_);
    fs::create_directory(root_ / "elsewhere", root_);
    fs::permissions(root_ / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(root_ / "elsewhere", work_);
    EXPECT_NE(beginDownloadFile(folder_, work_, "export.csv").err, "");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    fs::remove(work_);

    // The finished file vanished (or never came): an error, nothing published.
    const PartialDownload partial = begin("export.csv", "x");
    fs::remove(partial.path());
    EXPECT_NE(publishDownloadFile(partial).err, "");
    discardDownloadFile(partial);
    EXPECT_TRUE(entries().empty());
}

// Should the work folder be moved away and something else put under its
// name, that is never followed, and the download is not published.
TEST_F(DownloadFileTest, AWorkFolderSwappedMidwayIsNeverFollowed) {
    enum class Swap { LinkToVictim, OtherFolder, Removed };
    const fs::path victim = root_ / "Dokumenty";
    const fs::path moved = fs::path(work_) / "odsunuto";
    for (const Swap swap : {Swap::LinkToVictim, Swap::OtherFolder, Swap::Removed}) {
        for (const bool finishes : {true, false}) {
            SCOPED_TRACE(testing::Message() << "swap " << static_cast<int>(swap) << ", finishes " << finishes);
            fs::remove_all(root_);
            fs::create_directories(victim);
            write(victim / "smlouva.txt", "contract");
            write(victim / "export.csv", "victim's export");
            const PartialDownload partial = begin("export.csv", "downloaded");
            const fs::path work = fs::path(work_) / partial.workName;
            std::set<std::string> expected{partial.workName};
            if (swap == Swap::Removed) {
                fs::remove_all(work);
                expected.clear();
            } else {
                fs::rename(work, moved);
                expected.insert("odsunuto");
                if (swap == Swap::LinkToVictim) {
                    fs::create_directory_symlink(victim, work);
                } else {
                    fs::create_directory(work);
                    write(work / "planted", "theirs");
                }
            }
            EXPECT_FALSE(partial.inPlace());
            if (finishes) {
                EXPECT_NE(publishDownloadFile(partial).err, "");
            }
            discardDownloadFile(partial);

            EXPECT_TRUE(entries().empty());
            EXPECT_EQ(entries(work_), expected);
            EXPECT_EQ(read(victim / "smlouva.txt"), "contract");
            EXPECT_EQ(read(victim / "export.csv"), "victim's export");
            EXPECT_EQ(entries(victim), (std::set<std::string>{"smlouva.txt", "export.csv"}));
            if (swap == Swap::OtherFolder) {
                EXPECT_EQ(read(work / "planted"), "theirs");
            }
            if (swap != Swap::Removed) {
                EXPECT_TRUE(fs::is_empty(moved));  // our own folder, emptied
            }
        }
    }
}

TEST_F(DownloadFileTest, LeftoverWorkFoldersGoWhenNothingHoldsThem) {
    const fs::path victim = root_ / "Dokumenty";
    fs::create_directories(victim);
    write(victim / "smlouva.txt", "contract");
    const PartialDownload running = begin("bezi.csv", "half");
    const fs::path leftover = fs::path(work_) / "download-zabity";
    fs::create_directory(leftover);
    write(leftover / "export.csv.wkdownload", "half of a killed run");
    fs::create_directory_symlink(victim, fs::path(work_) / "download-odkaz");

    removeLeftoverDownloadFolders(work_);
    EXPECT_EQ(entries(work_), (std::set<std::string>{running.workName, "download-odkaz"}));
    EXPECT_EQ(read(running.path()), "half");
    EXPECT_EQ(read(victim / "smlouva.txt"), "contract");
    removeLeftoverDownloadFolders((root_ / "chybi").string());  // no folder: nothing to do
}

}  // namespace
}  // namespace shell
