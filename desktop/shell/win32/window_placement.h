#pragma once

// Where the window opens.

#include <windows.h>

namespace shell::win32 {

// The window's frame for a size in pixels (0 for "not given"), centred in
// the work area and never larger than it.
RECT placeInWorkArea(const RECT& work, SIZE wanted);
// The smallest frame the user may size the window to, within the work area.
SIZE minimumInWorkArea(const RECT& work, SIZE minimum);

}  // namespace shell::win32
