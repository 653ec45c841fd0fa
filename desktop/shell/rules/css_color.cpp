#include "css_color.h"

namespace shell {

std::string cssColor(Color c) {
    // Alpha in thousandths, rounded, written by hand: printf's %f and
    // to_string(double) follow LC_NUMERIC, which the toolkit sets from LANG.
    const unsigned thousandths = (static_cast<unsigned>(c.a) * 1000 + 127) / 255;
    std::string alpha = std::to_string(thousandths / 1000);
    if (const unsigned rest = thousandths % 1000; rest != 0) {
        std::string digits = std::to_string(rest);
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        alpha += "." + digits;
    }
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + alpha + ")";
}

}  // namespace shell
