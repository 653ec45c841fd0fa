#pragma once

// How both backends lay out and guard a question of ours.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "shell.h"

namespace shell::questions {

// A question takes no click or key for this long after it shows: a click or
// a key meant for the page, already on its way, must not answer it.
inline constexpr std::chrono::milliseconds inputDelay{500};

// The places of the question's buttons, left to right, as indexes into
// `buttons`: the listed order, with the default moved to the right end, so
// every question has its default in the same place.
[[nodiscard]] std::vector<std::size_t> buttonOrder(const DialogOptions& question);

// How many lines of its message a question shows at once; the rest is
// reached by scrolling or by unfolding it.
inline constexpr std::size_t shownLines = 12;
// A line longer than this wraps, and counts as the lines it takes.
inline constexpr std::size_t lineWidth = 80;

struct MessageCut {
    std::string shown;  // the message's first lines
    std::string rest;   // what follows them; empty when all of it is shown
};

// The line below a question's message that names the host of the page its
// agreeing button opens ("Otevře se stránka: host[:port]"; the address cut
// short when it names no host); empty when it opens none.
[[nodiscard]] std::string opensPageLine(const DialogOptions& question);

// Cuts a message after its first `shownLines` lines, at a line's end when
// one is near, at a word's otherwise; `shown + rest` is the whole message.
[[nodiscard]] MessageCut cutMessage(const std::string& message);

}  // namespace shell::questions
