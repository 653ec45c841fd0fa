/*
 * Pins down how cssColor writes a colour: integers for red, green and blue, and alpha as a
 * fraction of 255 with a decimal point in any locale.
 */
#include "css_color.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace shell {
namespace {

TEST(CssColor, WritesIntegersAndAPointedAlpha) {
    // Alpha is rounded to three decimals without trailing zeros: 128/255 is 0.50196 and gives
    // 0.502, while 51/255 gives 0.2.
    const struct {
        Color color;
        const char* css;
    } cases[] = {
        {{251, 252, 254, 255}, "rgba(251,252,254,1)"},   {{0, 0, 0, 0}, "rgba(0,0,0,0)"},
        {{1, 2, 3, 128}, "rgba(1,2,3,0.502)"},           {{10, 20, 30, 51}, "rgba(10,20,30,0.2)"},
        {{255, 255, 255, 1}, "rgba(255,255,255,0.004)"}, {{255, 255, 255, 254}, "rgba(255,255,255,0.996)"},
    };
    for (const auto& c : cases) EXPECT_EQ(cssColor(c.color), c.css);
}

// The toolkit sets the numeric locale from LANG: in Czech a decimal comma.
TEST(CssColor, IsTheSameInALocaleWithADecimalComma) {
    // Copied, as a later setlocale may overwrite the returned string.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    for (const char* name : {"cs_CZ.UTF-8", "cs_CZ.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            comma = true;
            break;
        }
    }
    const std::string css = cssColor({1, 2, 3, 128});
    // Restored before the skip and the check, so neither leaves the locale changed.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(css, "rgba(1,2,3,0.502)");
}

}  // namespace
}  // namespace shell
