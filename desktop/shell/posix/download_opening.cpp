#include "download_opening.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_descriptor.h"

namespace shell {
namespace {

// Each folder from the root down to `folder`, none a link, none that anyone
// but this user or root could change an entry of. A sticky folder (as /tmp)
// lets others change only their own entries, so the next folder down must be
// ours or root's: that is checked at the next step.
bool onlyOursOnTheWay(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return false;
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) return false;
    }
    return true;
}

// A name of our own for the open file: a hard link to it, or a copy of it.
OpenableDownload ownName(int fd, const std::string& name, const std::string& workRoot) {
    // Starts with the work folders' prefix, so a later start's sweep of
    // leftover work folders removes it; no lock keeps it from that sweep.
    std::string folder = workRoot + "/download-opened-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return {{}, false, workRoot + ": " + std::strerror(errno), {}};
    FileDescriptor hold(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!hold || ::flock(hold.get(), LOCK_EX | LOCK_NB) != 0)
        return {{}, false, folder + ": " + std::strerror(errno), {}};
    const std::string target = folder + "/" + name;
    // The descriptor's own entry names the inode that was checked.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return {target, false, {}, std::move(hold)};
    std::error_code ec;
    if (std::filesystem::copy_file(self, target, ec)) {
        std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ec);
        return {target, false, {}, std::move(hold)};
    }
    std::filesystem::remove_all(folder, ec);
    return {{}, false, target + ": cannot make a name of our own", {}};
}

}  // namespace

OpenableDownload openableDownload(const std::string& path, const FileIdentity& identity, const std::string& workRoot) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || identity.inode == 0 ||
        static_cast<std::uint64_t>(info.st_dev) != identity.device ||
        static_cast<std::uint64_t>(info.st_ino) != identity.inode) {
        return {{}, true, {}, {}};
    }
    const std::filesystem::path where(path);
    if (onlyOursOnTheWay(where.parent_path())) return {path, false, {}, {}};
    return ownName(file.get(), where.filename().string(), workRoot);
}

}  // namespace shell
