#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "download_file.h"
#include "download_name.h"

namespace shell {
namespace {

// Far beyond any real folder; only stops a loop on a broken file system.
constexpr unsigned maxNumber = 9999;

std::string describe(int error) { return std::strerror(error); }

// Creates `path` and its missing parents.
int makeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        if (at == std::string::npos) break;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Renames without replacing: EEXIST when `to` exists. Where the file system
// cannot rename that way, a hard link is just as exclusive.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

}  // namespace

PartialDownloadResult beginDownloadFile(const std::string& folder, const std::string& name) {
    if (int error = makeFolders(folder); error != 0) return {{}, folder + ": " + describe(error)};
    std::string pattern = folder + "/.brikolt-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates a new folder (mode 0700) or fails: never one that was there.
    if (!mkdtemp(buffer.data())) return {{}, folder + ": " + describe(errno)};
    return {{folder, buffer.data(), name}, {}};
}

PublishedDownload publishDownloadFile(const PartialDownload& partial) {
    for (unsigned n = 0; n <= maxNumber; ++n) {
        const std::string name = numberedName(partial.name, n);
        const int error = renameNoReplace(partial.path(), partial.folder + "/" + name);
        if (error == EEXIST) continue;
        if (error != 0) return {{}, describe(error)};
        discardDownloadFile(partial);
        return {name, {}};
    }
    return {{}, describe(EEXIST)};
}

void discardDownloadFile(const PartialDownload& partial) {
    if (partial.workFolder.empty()) return;
    // Only files are removed, and only inside the folder that mkdtemp made for us.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(partial.workFolder.c_str()), closedir);
    if (dir) {
        const int fd = dirfd(dir.get());
        while (const dirent* entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unlinkat(fd, entry->d_name, 0);
        }
    }
    rmdir(partial.workFolder.c_str());
}

}  // namespace shell
