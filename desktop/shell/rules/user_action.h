#pragma once

// What one user action (a click or a key in the page) may bring about: one
// hand-off to another application, one download and one new window. What
// a page asks for beyond that goes the page's own way: the link question,
// the multiple-downloads question, or nothing for a window. Each view keeps
// one, so every window counts alike on both backends.

#include <array>
#include <cstddef>
#include <utility>

namespace shell {

enum class Effect { HandOff, Download, Window };

class UserAction {
public:
    // A click or a key in the page.
    void acted() { taken_ = {}; }
    // The engine says the user started what the page asks for now: whether
    // this action may still bring it about (once per effect).
    [[nodiscard]] bool take(Effect effect) { return !std::exchange(taken_[static_cast<std::size_t>(effect)], true); }

private:
    std::array<bool, 3> taken_{};
};

}  // namespace shell
