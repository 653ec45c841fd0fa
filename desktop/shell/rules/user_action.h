#pragma once

// What one user action (a click or a key in the page) may bring about: one
// hand-off to another application, one download and one new window. What
// a page asks for beyond that goes the page's own way: the link question,
// the multiple-downloads question, or nothing for a window. Each view keeps
// one, so every window counts alike on both backends.
//
// Only the user acts: before the first click or key nothing may be taken,
// and a script the shell runs in a page (the leave query, the end of a
// print) ends what the user's last action could still bring about, as the
// engine takes such a script for the user's own gesture. A pop-up counts
// with the window that opened it (share()): one action, one effect across
// all of them, however many windows the page opens.

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace shell {

enum class Effect { HandOff, Download, Window };

// How an engine tells that the user asked for a new window. Counted: by the
// clicks and keys the window sees, one window per action. PerRequest: by
// the engine for each request, which uses the page's activation up with
// every window it opens, so that one gesture opens one window at most and
// two quick clicks open two; the engine's word is taken request by request.
enum class WindowGesture { Counted, PerRequest };

class UserAction {
public:
    UserAction() = default;
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

    // A click or a key in the page.
    void acted() { *taken_ = {}; }
    // The engine says the user started what the page asks for now: whether
    // this action may still bring it about (once per effect).
    [[nodiscard]] bool take(Effect effect) { return !std::exchange((*taken_)[static_cast<std::size_t>(effect)], true); }
    // A script of ours runs in the page: nothing more of the last action.
    void spend() { taken_->fill(true); }
    // From now on counts with `opener`'s windows.
    void share(const UserAction& opener) { taken_ = opener.taken_; }

private:
    std::shared_ptr<std::array<bool, 3>> taken_ = std::make_shared<std::array<bool, 3>>(spent);
    static constexpr std::array<bool, 3> spent{true, true, true};
};

}  // namespace shell
