#pragma once

// Access keys of a menu's entries (Alt+Z, then N…), the same on both
// backends, without changing what the labels say.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// For each label of one menu (or the bar) in order, the byte offset of the
// letter that picks it: its first letter when no earlier entry took that
// one, else its next free letter; none when all are taken. Only ASCII
// letters, which every keyboard layout types without a dead key.
[[nodiscard]] std::vector<std::optional<std::size_t>> menuAccessKeys(const std::vector<std::string>& labels);

// `label` as the toolkit takes it: `mark` ('_' for GTK, '&' for Windows)
// before the access key, and marks in the text itself doubled.
[[nodiscard]] std::string markAccessKey(const std::string& label, std::optional<std::size_t> key, char mark);

}  // namespace shell
