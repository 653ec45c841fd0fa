#include "download_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "download_name.h"

namespace shell {
namespace {

// Far beyond any real folder; only stops a loop on a broken file system.
constexpr unsigned maxNumber = 9999;
constexpr std::string_view workPrefix = "download-";

std::string describe(int error) { return std::strerror(error); }

// Creates `path` and its missing parents.
int makeFolders(const std::string& path, mode_t mode) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
        if (at == std::string::npos) break;
    }
    return 0;
}

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string out;
    for (int i = 0; i < 6; ++i) out += letters[random() % (sizeof letters - 1)];
    return out;
}

bool sameFolder(const struct stat& info, const PartialDownload& partial) {
    return S_ISDIR(info.st_mode) && info.st_dev == partial.device && info.st_ino == partial.inode &&
           info.st_uid == partial.owner;
}

// Runs `each` with every name in the open folder `fd` but "." and "..".
template <typename Each>
void forEachEntry(int fd, Each each) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(copy), closedir);
    if (!dir) {
        close(copy);
        return;
    }
    rewinddir(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) each(entry->d_name);
    }
}

// Opens `name` in `parentFd` as a folder of ours that nobody else holds.
FileDescriptor openOwnUnusedFolder(int parentFd, const char* name, struct stat& info) {
    FileDescriptor fd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fstat(fd.get(), &info) != 0 || info.st_uid != geteuid()) return {};
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
    return fd;
}

// The root of the work folders: ours, and closed to everyone else.
FileDescriptor openPrivateRoot(const std::string& workRoot, Error& err) {
    if (int error = makeFolders(workRoot, 0700); error != 0) {
        err = workRoot + ": " + describe(error);
        return {};
    }
    FileDescriptor fd(open(workRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) {
        err = workRoot + ": " + describe(errno);
        return {};
    }
    // Ours with wider rights is made private again, through the descriptor that was checked.
    if (info.st_uid != geteuid() || ((info.st_mode & 077) != 0 && fchmod(fd.get(), 0700) != 0)) {
        err = workRoot + ": not this user's alone";
        return {};
    }
    return fd;
}

int copyAll(int from, int to) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return fsync(to) == 0 ? 0 : errno;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno;
            done += put;
        }
    }
}

// Publishing by rename: EEXIST when the name is taken, EXDEV when the two
// folders are on different file systems.
int renameNoReplace(const PartialDownload& partial, const std::string& to) {
    if (renameat2(partial.workFd.get(), partial.name.c_str(), partial.folderFd.get(), to.c_str(), RENAME_NOREPLACE) ==
        0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename that way: a hard link is just as exclusive.
    if (linkat(partial.workFd.get(), partial.name.c_str(), partial.folderFd.get(), to.c_str(), 0) != 0) return errno;
    unlinkat(partial.workFd.get(), partial.name.c_str(), 0);
    return 0;
}

// Publishing by copy. The copy is made unnamed where the file system allows,
// so that a name in the download folder only ever holds a whole file.
PublishedDownload copyNoReplace(const PartialDownload& partial) {
    const FileDescriptor source(openat(partial.workFd.get(), partial.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) return {{}, describe(errno)};
    const FileDescriptor unnamed(openat(partial.folderFd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed) {
        if (int error = copyAll(source.get(), unnamed.get()); error != 0) return {{}, describe(error)};
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        for (unsigned n = 0; n <= maxNumber; ++n) {
            const std::string name = numberedName(partial.name, n);
            if (linkat(AT_FDCWD, self.c_str(), partial.folderFd.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return {name, {}};
            }
            if (errno != EEXIST) return {{}, describe(errno)};
        }
        return {{}, describe(EEXIST)};
    }
    for (unsigned n = 0; n <= maxNumber; ++n) {
        const std::string name = numberedName(partial.name, n);
        const FileDescriptor target(
            openat(partial.folderFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!target && errno == EEXIST) continue;
        if (!target) return {{}, describe(errno)};
        const int error = copyAll(source.get(), target.get());
        if (error == 0) return {name, {}};
        // Removed only while the name is still the file we made.
        struct stat made {
        }, named{};
        if (fstat(target.get(), &made) == 0 &&
            fstatat(partial.folderFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
            unlinkat(partial.folderFd.get(), name.c_str(), 0);
        }
        return {{}, describe(error)};
    }
    return {{}, describe(EEXIST)};
}

}  // namespace

bool PartialDownload::inPlace() const {
    struct stat info {};
    return rootFd && workFd && fstatat(rootFd.get(), workName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFolder(info, *this);
}

PartialDownloadResult beginDownloadFile(const std::string& folder, const std::string& workRoot,
                                        const std::string& name) {
    if (int error = makeFolders(folder, 0755); error != 0) return {{}, folder + ": " + describe(error)};
    PartialDownload partial;
    partial.folder = folder;
    partial.workRoot = workRoot;
    partial.name = name;
    // The download folder itself may be a link the user made; it is followed once, here.
    partial.folderFd = FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!partial.folderFd) return {{}, folder + ": " + describe(errno)};
    Error err;
    partial.rootFd = openPrivateRoot(workRoot, err);
    if (!partial.rootFd) return {{}, err};
    for (int attempt = 0;; ++attempt) {
        partial.workName = std::string(workPrefix) + randomSuffix();
        if (mkdirat(partial.rootFd.get(), partial.workName.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 100) return {{}, workRoot + ": " + describe(errno)};
    }
    struct stat info {};
    partial.workFd = openOwnUnusedFolder(partial.rootFd.get(), partial.workName.c_str(), info);
    if (!partial.workFd) return {{}, workRoot + "/" + partial.workName + ": not the folder we made"};
    partial.device = info.st_dev;
    partial.inode = info.st_ino;
    partial.owner = info.st_uid;
    return {std::move(partial), {}};
}

PublishedDownload publishDownloadFile(const PartialDownload& partial) {
    if (!partial.inPlace()) return {{}, "the work folder was moved or replaced"};
    struct stat info {
    }, target{};
    if (fstatat(partial.workFd.get(), partial.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {{}, describe(errno)};
    }
    if (!S_ISREG(info.st_mode)) return {{}, "not a file"};
    PublishedDownload published{{}, describe(EEXIST)};
    bool copy = fstat(partial.folderFd.get(), &target) != 0 || target.st_dev != info.st_dev;
    for (unsigned n = 0; !copy && n <= maxNumber; ++n) {
        const std::string name = numberedName(partial.name, n);
        const int error = renameNoReplace(partial, name);
        if (error == EEXIST) continue;
        if (error == EXDEV) {
            copy = true;
        } else {
            published = error == 0 ? PublishedDownload{name, {}} : PublishedDownload{{}, describe(error)};
        }
        break;
    }
    if (copy) published = copyNoReplace(partial);
    if (!published.err.empty()) return published;
    discardDownloadFile(partial);
    struct stat file {
    }, folder{};
    if (fstatat(partial.folderFd.get(), published.name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0)
        published.file = {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
    if (fstat(partial.folderFd.get(), &folder) == 0)
        published.folder = {static_cast<std::uint64_t>(folder.st_dev), static_cast<std::uint64_t>(folder.st_ino)};
    return published;
}

bool stillTheSame(const std::string& path, const FileIdentity& identity, bool isFolder) {
    if (identity.inode == 0) return false;
    struct stat info {};
    // The folder may be reached through the user's own link (a download
    // folder kept elsewhere); the file itself never.
    if ((isFolder ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) return false;
    if (isFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
    return static_cast<std::uint64_t>(info.st_dev) == identity.device &&
           static_cast<std::uint64_t>(info.st_ino) == identity.inode;
}

void discardDownloadFile(const PartialDownload& partial) {
    if (!partial.workFd) return;
    // Only files: the web view makes no folders there, so none of them are ours.
    forEachEntry(partial.workFd.get(), [&](const char* name) { unlinkat(partial.workFd.get(), name, 0); });
    // The name is removed only while it still names our folder.
    if (partial.inPlace()) unlinkat(partial.rootFd.get(), partial.workName.c_str(), AT_REMOVEDIR);
}

void removeLeftoverDownloadFolders(const std::string& workRoot) {
    FileDescriptor rootFd(open(workRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd) return;
    std::vector<std::string> names;
    forEachEntry(rootFd.get(), [&](const char* name) {
        if (std::string_view(name).starts_with(workPrefix)) names.emplace_back(name);
    });
    for (const std::string& name : names) {
        PartialDownload left;
        struct stat info {};
        left.workFd = openOwnUnusedFolder(rootFd.get(), name.c_str(), info);
        if (!left.workFd) continue;
        left.rootFd = FileDescriptor(fcntl(rootFd.get(), F_DUPFD_CLOEXEC, 0));
        left.workName = name;
        left.device = info.st_dev;
        left.inode = info.st_ino;
        left.owner = info.st_uid;
        discardDownloadFile(left);
    }
}

}  // namespace shell
