/*
 * Looks up environment variables, the configuration folder, small files and the program's own
 * path, the last through /proc. Failed lookups come back as an empty value, nullopt or an error
 * text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "environment.h"

namespace brikolt {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<std::filesystem::path> userConfigDir() {
    // An unset or relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME decides.
    const std::filesystem::path xdg = environmentValue("XDG_CONFIG_HOME");
    if (xdg.is_absolute()) return xdg;
    const std::string home = environmentValue("HOME");
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {{}, std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Testing the open descriptor, not the path, ensures that the file checked is the one read.
    if (::fstat(fd, &info) != 0) return {{}, std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {{}, "not a regular file"};
    // One spare byte tells a full file from an oversized one: with limit 10, a file of 10 bytes
    // passes, while a longer one fills all 11 and is refused.
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, std::strerror(errno)};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return {{}, "longer than " + std::to_string(limit) + " bytes"};
    bytes.resize(got);
    return {std::move(bytes), {}};
}

std::filesystem::path executablePath() {
    std::error_code ec;
    // On failure the error code is dropped and the path is empty.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace brikolt
