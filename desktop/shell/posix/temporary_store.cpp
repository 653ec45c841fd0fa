#include "temporary_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace shell {
namespace {

constexpr std::string_view storePrefix = "brikolt-";
constexpr std::size_t storeSuffixLength = 6;

bool namedAsStore(const std::string& name) {
    if (name.size() != storePrefix.size() + storeSuffixLength || !name.starts_with(storePrefix)) return false;
    for (std::size_t i = storePrefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

FileDescriptor openFolder(const std::filesystem::path& dir) {
    return FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The store's lock, held by its process for its life. A folder without one
// is not known to be ours (or is still being made) and is never swept.
constexpr const char* ownerFile = "owner";

// The process's start in clock ticks since boot, as /proc tells it; 0 when unknown.
unsigned long long processStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; the start is the 22nd field.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    unsigned long long start = 0;
    rest >> start;
    return start;
}

}  // namespace

TemporaryStore TemporaryStore::make(const std::filesystem::path& base, std::string& err) {
    // A sweep of another start may take a new store's lock in the moment
    // between its making and its locking, and remove it: the owner file is
    // then gone by the time the lock is ours, and another store is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name = (base / temporaryStorePattern).string();
        if (!::mkdtemp(name.data())) {
            err = "cannot create " + name + ": " + std::strerror(errno);
            return {};
        }
        const FileDescriptor folder = openFolder(name);
        FileDescriptor owner(
            folder ? ::openat(folder.get(), ownerFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
        if (!owner || ::flock(owner.get(), LOCK_EX) != 0) {
            err = "cannot lock " + name + ": " + std::strerror(errno);
            return {};
        }
        struct stat info {};
        if (::fstat(owner.get(), &info) == 0 && info.st_nlink > 0) {
            // For whoever looks: which process, started when.
            const std::string mark = std::to_string(::getpid()) + " " + std::to_string(processStart()) + "\n";
            if (::write(owner.get(), mark.data(), mark.size()) < 0) {
                // The lock, not the text, tells whether the store is in use.
            }
            TemporaryStore store;
            store.path_ = std::move(name);
            store.lock_ = std::move(owner);
            return store;
        }
    }
    err = "cannot keep a store in " + base.string();
    return {};
}

void TemporaryStore::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::exchange(path_, {}), ignored);
    lock_ = FileDescriptor();
}

int sweepTemporaryStores(const std::filesystem::path& base) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (!namedAsStore(entry.path().filename().string())) continue;
        const FileDescriptor folder = openFolder(entry.path());
        if (!folder) continue;  // not a folder, or a link
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
        const FileDescriptor owner(::openat(folder.get(), ownerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!owner) continue;
        // Free only when its process has ended: the lock goes with the last descriptor.
        if (::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
        ++removed;
    }
    return removed;
}

}  // namespace shell
