#include "window_fit.h"

#include <algorithm>

namespace shell {

WindowFit fitWindow(Size wanted, Size minimum, Size work) {
    WindowFit fit;
    fit.size.width = std::min(wanted.width > 0 ? wanted.width : work.width * 3 / 4, work.width);
    fit.size.height = std::min(wanted.height > 0 ? wanted.height : work.height * 3 / 4, work.height);
    // A minimum larger than the screen would push the window off it: the
    // work area wins.
    fit.minimum.width = std::clamp(minimum.width, 0, work.width);
    fit.minimum.height = std::clamp(minimum.height, 0, work.height);
    return fit;
}

}  // namespace shell
