/*
 * Finds the user's folders from environment variables, reads small files and names the running
 * program. The data and cache folders share xdgDir(), which falls back on the user database when
 * HOME is unset or empty; the configuration folder has no such fallback. Failures come back as
 * values: nullopt, an error text or an empty path.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "environment.h"

namespace brikolt {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<std::filesystem::path> userConfigDir() {
    const std::filesystem::path xdg = environmentValue("XDG_CONFIG_HOME");
    // An unset variable reads as an empty path, which is not absolute, so unset, empty and
    // relative values all go on to HOME.
    if (xdg.is_absolute()) return xdg;
    const std::string home = environmentValue("HOME");
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

namespace {

// $HOME, else the home folder the user database names.
std::optional<std::filesystem::path> homeDir() {
    if (const std::string home = environmentValue("HOME"); !home.empty()) return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, so the path takes its own copy before the buffer goes.
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdgDir(const char* variable, const char* underHome) {
    const std::filesystem::path xdg = environmentValue(variable);
    if (xdg.is_absolute()) return xdg;
    const auto home = homeDir();
    if (!home) return std::nullopt;
    return *home / underHome;
}

}  // namespace

std::optional<std::filesystem::path> userDataDir() { return xdgDir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> userCacheDir() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {{}, std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {{}, std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {{}, "not a regular file"};
    // One byte of room past the limit tells a full file from a longer one: with a limit of 10, got
    // == 10 passes and got == 11 is refused.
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
    // With `ec` given, a link that cannot be read yields an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace brikolt
