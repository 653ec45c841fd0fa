// Where the window opens: its size when that fits the monitor's work area,
// otherwise as much of the work area as it needs, centred in it.

#include <algorithm>

#include "win32_parts.h"

namespace shell::win32 {

RECT placeInWorkArea(const RECT& work, SIZE wanted) {
    const LONG workWidth = work.right - work.left;
    const LONG workHeight = work.bottom - work.top;
    // No size given: three quarters of the work area.
    LONG width = wanted.cx > 0 ? wanted.cx : workWidth * 3 / 4;
    LONG height = wanted.cy > 0 ? wanted.cy : workHeight * 3 / 4;
    width = std::min(width, workWidth);
    height = std::min(height, workHeight);
    const LONG left = work.left + (workWidth - width) / 2;
    const LONG top = work.top + (workHeight - height) / 2;
    return {left, top, left + width, top + height};
}

SIZE minimumInWorkArea(const RECT& work, SIZE minimum) {
    // A minimum larger than the screen would push the window off it: the
    // work area wins.
    return {std::min(minimum.cx, work.right - work.left), std::min(minimum.cy, work.bottom - work.top)};
}

}  // namespace shell::win32
