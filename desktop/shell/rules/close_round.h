#pragma once

// Closing the main window closes every window of the start: each page is
// asked in turn whether it may be left, the pop-ups in the order they opened,
// then the main window's; the windows go only once every one has agreed, and
// one that stays ("Zůstat") keeps them all. The round is the list and where
// it has got to; the backend asks and closes with its own means. Id is
// whatever names a window in the backend (a record's pointer, a number).

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace shell {

// A live page answers whether it may be left within moments; one that has
// not answered in this time may be hung, or only slow on a busy machine:
// the user decides whether to close without it.
inline constexpr std::chrono::milliseconds closeGrace{5000};

enum class CloseStep {
    Ask,        // ask the window next() names
    CloseAll,   // every window agreed: close those windows() names
    KeepAll,    // one stays: the round is over and every window stays
    Unchanged,  // still waiting for the answer of the window being asked
};

// Closing a window cancels the downloads that still run into it, so the
// user is asked first: closing at once cancels them, waiting (the default)
// keeps the window until none runs, and it then closes as it was asked to.
enum class DownloadsOnClose {
    Close,  // go on with the close (the pages' own questions come next)
    Ask,    // ask the user first
    Wait,   // keep the window; it closes once none runs
};

class ClosingDownloads {
public:
    // The user asks to close the window while `running` downloads run.
    [[nodiscard]] DownloadsOnClose closeAsked(std::size_t running) {
        waiting_ = false;
        return running == 0 ? DownloadsOnClose::Close : DownloadsOnClose::Ask;
    }
    // The user's answer to the question: wait, or close and cancel them.
    [[nodiscard]] DownloadsOnClose answered(bool wait) {
        waiting_ = wait;
        return wait ? DownloadsOnClose::Wait : DownloadsOnClose::Close;
    }
    // A download has ended and `running` still run: whether the close the
    // user asked for goes on now.
    [[nodiscard]] bool downloadEnded(std::size_t running) {
        if (!waiting_ || running != 0) return false;
        waiting_ = false;
        return true;
    }
    [[nodiscard]] bool waiting() const { return waiting_; }

private:
    bool waiting_ = false;
};

template <typename Id>
class CloseRound {
public:
    // The round's windows, in the order they are asked: `popups` as they
    // opened, then `main`.
    CloseRound(std::vector<Id> popups, Id main) : windows_(std::move(popups)) { windows_.push_back(std::move(main)); }

    // The window to ask now; none once the round is over.
    [[nodiscard]] std::optional<Id> next() const {
        if (over_) return std::nullopt;
        return windows_[asked_];
    }

    // The answer of the window next() names.
    [[nodiscard]] CloseStep answered(bool mayClose) {
        if (over_) return CloseStep::Unchanged;
        if (!mayClose) {
            over_ = true;
            return CloseStep::KeepAll;
        }
        return advance();
    }

    // A window that went by itself: neither asked nor closed any more. Both
    // backends answer for a window that goes while it is asked (it may
    // close) before they report it gone; one that went without that answer
    // counts as agreeing.
    [[nodiscard]] CloseStep forget(const Id& id) {
        const auto at = std::find(windows_.begin(), windows_.end(), id);
        if (at == windows_.end()) return CloseStep::Unchanged;
        const auto index = static_cast<std::size_t>(at - windows_.begin());
        if (over_ || index != asked_) {
            windows_.erase(at);
            if (index < asked_) --asked_;
            return CloseStep::Unchanged;
        }
        windows_.erase(at);
        return settle();
    }

    // The round's windows that are still there, in the order they are asked.
    [[nodiscard]] const std::vector<Id>& windows() const { return windows_; }

    [[nodiscard]] bool over() const { return over_; }

private:
    CloseStep advance() {
        ++asked_;
        return settle();
    }

    CloseStep settle() {
        if (asked_ < windows_.size()) return CloseStep::Ask;
        over_ = true;
        return CloseStep::CloseAll;
    }

    std::vector<Id> windows_;
    std::size_t asked_ = 0;
    bool over_ = false;
};

}  // namespace shell
