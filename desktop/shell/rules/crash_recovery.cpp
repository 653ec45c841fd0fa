/*
 * Judges a crash only by its distance from the previous one, whose time each call overwrites;
 * exactly 10 seconds apart still reloads.
 */
#include "crash_recovery.h"

#include <utility>

namespace shell {

AfterCrash CrashRecovery::crashed(Clock::time_point now) {
    const std::optional<Clock::time_point> before = std::exchange(last_, now);
    return before && now - *before < crashRepeatWindow ? AfterCrash::Notice : AfterCrash::Reload;
}

}  // namespace shell
