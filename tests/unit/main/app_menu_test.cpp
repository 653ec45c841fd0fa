/*
 * Checks the application menu and the about dialog as plain data, without opening a window. The
 * tests build both from an App that has only a server address and whose startup was never called,
 * then compare positions, labels, shortcuts and callbacks. Item order counts, because entries are
 * looked up by index.
 */
#include "app_menu.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace brikolt {
namespace {

TEST(ApplicationMenu, MatchesTheWindowMenuLayout) {
    App app{.server = "https://crm.example.cz"};
    const shell::Menu menu = applicationMenu(app);
    // ASSERT rather than EXPECT: the indexing below would run past the end of a shorter menu.
    ASSERT_EQ(menu.items.size(), 4u);

    EXPECT_EQ(menu.items[0].role, shell::MenuRole::AppMenu);
    EXPECT_EQ(menu.items[1].role, shell::MenuRole::EditMenu);
    // Items with a role carry nothing of their own: no label, no submenu and no click action.
    for (const auto& roleItem : {menu.items[0], menu.items[1]}) {
        EXPECT_EQ(roleItem.label, "");
        EXPECT_TRUE(roleItem.submenu.empty());
        EXPECT_FALSE(roleItem.click);
    }

    const shell::MenuItem& view = menu.items[2];
    const shell::MenuItem& help = menu.items[3];
    EXPECT_EQ(view.label, "Zobrazení");
    EXPECT_EQ(help.label, "Nápověda");
    for (const auto* submenu : {&view, &help}) {
        EXPECT_EQ(submenu->type, shell::ItemType::Submenu);
        EXPECT_EQ(submenu->role, shell::MenuRole::None);
        // Has to hold before the table below takes references to entries 0 and 1 of each submenu.
        ASSERT_EQ(submenu->submenu.size(), 2u);
    }

    struct Expected {
        // A reference into menu, which therefore has to outlive the table.
        const shell::MenuItem& item;
        const char* label;
        std::vector<std::string> accelerator;  // key, then modifiers
    };
    const Expected entries[] = {
        {view.submenu[0], "Načíst znovu", {"r", "cmdorctrl"}},
        {view.submenu[1], "Celá obrazovka", {"f", "cmdorctrl", "ctrl"}},
        {help.submenu[0], "Stáhnout nejnovější verzi", {}},
        {help.submenu[1], "O aplikaci", {}},
    };
    for (const Expected& e : entries) {
        EXPECT_EQ(e.item.label, e.label);
        EXPECT_EQ(e.item.type, shell::ItemType::Text);
        EXPECT_FALSE(e.item.disabled || e.item.hidden || e.item.checked) << e.label;
        EXPECT_TRUE(e.item.click) << e.label;
        // Flattens the shortcut to compare it in one step: key "f" with modifiers cmdorctrl and
        // ctrl becomes {"f", "cmdorctrl", "ctrl"}, so modifier order matters. An entry without a
        // shortcut skips the loop and matches the empty list.
        std::vector<std::string> accelerator;
        for (const auto& a : e.item.accelerator) {
            accelerator.push_back(a.key);
            accelerator.insert(accelerator.end(), a.modifiers.begin(), a.modifiers.end());
        }
        EXPECT_EQ(accelerator, e.accelerator) << e.label;
    }
}

TEST(ApplicationMenu, ActionsBeforeTheStartupHookDoNothing) {
    App app{.server = "https://crm.example.cz"};
    const shell::Menu menu = applicationMenu(app);
    for (const auto& top : menu.items) {
        // The two role items have empty submenus, so their unset click is never called; only the
        // four entries of the other menus run.
        for (const auto& item : top.submenu) item.click(item);  // null context: must not crash
    }
}

TEST(AboutDialog, NamesVersionAndServer) {
    const App app{.server = "http://localhost:8080"};
    const shell::DialogOptions about = aboutDialog(app);
    EXPECT_EQ(about.kind, shell::DialogKind::Info);
    EXPECT_EQ(about.title, "Brikolt");
    // The expected text takes Version from the build settings, so a new version number needs no
    // change here.
    EXPECT_EQ(about.message, "Brikolt " + std::string(Version) + "\nServer: http://localhost:8080");
    EXPECT_TRUE(about.buttons.empty());
    EXPECT_EQ(about.defaultButton, "");
    EXPECT_EQ(about.cancelButton, "");
    EXPECT_EQ(about.icon, "");
}

}  // namespace
}  // namespace brikolt
