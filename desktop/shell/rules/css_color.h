#pragma once

// Colours as the toolkit's style sheets read them.

#include <string>

#include "shell.h"

namespace shell {

// "rgba(251,252,254,1)": integers and a point, whatever the process's
// locale (a decimal comma makes the whole rule unreadable to the toolkit).
[[nodiscard]] std::string cssColor(Color c);

}  // namespace shell
