#include "menu_access_keys.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(MenuAccessKeys, FirstFreeLetterOfEachEntry) {
    using Keys = std::vector<std::optional<std::size_t>>;
    const struct {
        std::vector<std::string> labels;
        Keys keys;
    } cases[] = {
        {{"Zobrazení", "Nápověda"}, {0, 0}},
        {{"Načíst znovu", "Celá obrazovka"}, {0, 0}},
        {{"Stáhnout nejnovější verzi", "O aplikaci"}, {0, 0}},
        // A letter taken, in either case, moves on to the next free one.
        {{"Nápověda", "nastavení"}, {0, 1}},
        // A first letter no keyboard types plainly gives way to the next ASCII one ("Č" is two bytes).
        {{"Čas"}, {2}},
        {{"", "ab", "AB", "ba"}, {std::nullopt, 0, 1, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(menuAccessKeys(c.labels), c.keys) << c.labels.front();
}

TEST(MenuAccessKeys, MarkedLabelsKeepTheirText) {
    const struct {
        const char* label;
        std::optional<std::size_t> key;
        char mark;
        const char* marked;
    } cases[] = {
        {"Zobrazení", 0, '_', "_Zobrazení"}, {"Čas", 2, '_', "Č_as"},
        {"Tisk_PDF", 0, '_', "_Tisk__PDF"},  {"Uložit & zavřít", 0, '&', "&Uložit && zavřít"},
        {"Nic", std::nullopt, '_', "Nic"},
    };
    for (const auto& c : cases) EXPECT_EQ(markAccessKey(c.label, c.key, c.mark), c.marked) << c.label;
}

}  // namespace
}  // namespace shell
