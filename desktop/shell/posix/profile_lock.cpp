#include "profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace shell {

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(std::exchange(other.state_, State::Unavailable)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::Unavailable);
    }
    return *this;
}

ProfileLock ProfileLock::take(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
    // flock, not fcntl locks: they belong to the open file, so they neither
    // vanish when some other descriptor of the file is closed nor pass to the
    // web view's helper processes (close-on-exec).
    const int fd = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {fd, State::Held};
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return {-1, State::Busy};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace shell
