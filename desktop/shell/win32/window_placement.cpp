// Where the window opens: its size when that fits the monitor's work area,
// otherwise as much of the work area as it needs, centred in it.

#include "window_placement.h"

#include "window_fit.h"

namespace shell::win32 {

RECT placeInWorkArea(const RECT& work, SIZE wanted) {
    const LONG workWidth = work.right - work.left;
    const LONG workHeight = work.bottom - work.top;
    const Size size = fitWindow({static_cast<int>(wanted.cx), static_cast<int>(wanted.cy)}, {0, 0},
                                {static_cast<int>(workWidth), static_cast<int>(workHeight)})
                          .size;
    const LONG width = size.width;
    const LONG height = size.height;
    const LONG left = work.left + (workWidth - width) / 2;
    const LONG top = work.top + (workHeight - height) / 2;
    return {left, top, left + width, top + height};
}

SIZE minimumInWorkArea(const RECT& work, SIZE minimum) {
    const Size kept = fitWindow({1, 1}, {static_cast<int>(minimum.cx), static_cast<int>(minimum.cy)},
                                {static_cast<int>(work.right - work.left), static_cast<int>(work.bottom - work.top)})
                          .minimum;
    return {kept.width, kept.height};
}

}  // namespace shell::win32
