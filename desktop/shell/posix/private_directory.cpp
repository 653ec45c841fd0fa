/*
 * Creates a folder, or takes one that exists, and narrows it to its owner. Creation by path comes
 * first; the owner check and the mode change then work on one open descriptor, and each failure
 * returns as text.
 */
#include "private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace shell {
namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The error number comes in as a value, read before the string work here can change errno.
std::string failure(const char* what, const std::filesystem::path& dir, int error) {
    return std::string(what) + " " + dir.string() + ": " + std::strerror(error);
}

}  // namespace

std::string ensurePrivateDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return "cannot create " + dir.parent_path().string() + ": " + ec.message();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failure("cannot create", dir, errno);

    // The mode is changed through the open folder, so what was checked is what changes.
    const FileDescriptor folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return failure("cannot open", dir, errno);
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0) return failure("cannot inspect", dir, errno);
    if (info.st_uid != ::geteuid()) return "not owned by this user: " + dir.string();
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 just as 0755
    // is.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.fd, 0700) != 0) return failure("cannot restrict", dir, errno);
    return {};
}

}  // namespace shell
