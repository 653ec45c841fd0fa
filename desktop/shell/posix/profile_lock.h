#pragma once

#include <chrono>
#include <filesystem>

namespace shell {

// This process's hold on a profile folder: an exclusive lock on a file inside
// it. The system drops the lock when the process ends, however it ends, so a
// copy that was killed keeps no one out.
class ProfileLock {
public:
    enum class State {
        Held,         // this process has the folder
        Busy,         // another process has it
        Unavailable,  // no lock file can be made there; nothing to guard against
    };

    ProfileLock() = default;
    ~ProfileLock();
    ProfileLock(ProfileLock&& other) noexcept;
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    State state() const { return state_; }

    // Takes the lock on `dir` (which must exist), waiting up to `wait` while
    // another process holds it.
    static ProfileLock take(const std::filesystem::path& dir, std::chrono::milliseconds wait);

private:
    ProfileLock(int fd, State state) : fd_(fd), state_(state) {}

    int fd_ = -1;
    State state_ = State::Unavailable;
};

}  // namespace shell
