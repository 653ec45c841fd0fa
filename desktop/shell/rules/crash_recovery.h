#pragma once

// What a window does when its page's process, or the engine's own, has gone
// down: one reload brings the page back; going down again this soon after
// would do so on every reload, so the window stops and tells the user
// instead of looping. Each window keeps one per process it watches; the
// backend reads the clock, so the rule itself never waits.

#include <chrono>
#include <optional>

namespace shell {

// A crash this soon after the one before counts as the same page crashing again.
inline constexpr std::chrono::seconds crashRepeatWindow{10};

enum class AfterCrash {
    Reload,  // bring the page back (the engine's process: start it again), once
    Notice,  // the same again: tell the user (texts::pageCrashedAgain) instead, or give up
};

class CrashRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // A crash at `now`. Every crash counts, the repeated ones too: a page
    // that keeps crashing at short intervals keeps getting the notice.
    [[nodiscard]] AfterCrash crashed(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_;
};

}  // namespace shell
