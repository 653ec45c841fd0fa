#pragma once

// How large the window opens on a given screen: the size asked for when it
// fits the work area (the screen less panels and task bars), otherwise as
// much of the work area as it needs. Both backends open the window this way.

#include "shell.h"

namespace shell {

struct WindowFit {
    Size size;     // the window's size
    Size minimum;  // the smallest the user may make it; 0 for no limit
};

// `wanted` and `minimum` as in Options (0 for "not given": three quarters of
// the work area, no minimum); `work` the work area's size, in the same units.
[[nodiscard]] WindowFit fitWindow(Size wanted, Size minimum, Size work);

}  // namespace shell
