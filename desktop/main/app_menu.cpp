/*
 * Describes the window's menu and the About box as data for the shell. Nothing is opened while
 * building: each click handler loads the context from App when it runs, so the menu can be built
 * before the startup hook has stored one.
 */
#include "app_menu.h"

#include "build_settings.h"
#include "service_endpoints.h"

namespace brikolt {

shell::DialogOptions aboutDialog(const App& app) {
    return {
        .kind = shell::DialogKind::Info,
        .title = "Brikolt",
        .message = "Brikolt " + std::string(Version) + "\nServer: " + app.server,
        .buttons = {},
        .defaultButton = {},
        .cancelButton = {},
        .icon = {},
    };
}

// The handlers capture app by reference, so it must outlive the returned menu and stay at the same
// address.
shell::Menu applicationMenu(App& app) {
    using shell::ItemType;
    using shell::MenuItem;
    MenuItem view{.label = "Zobrazení", .type = ItemType::Submenu};
    view.submenu = {
        MenuItem{.label = "Načíst znovu",
                 .accelerator = {shell::cmdOrCtrl("r")},
                 .click = [&app](const MenuItem&) { shell::reload(app.ctx.load()); }},
        MenuItem{.label = "Celá obrazovka",
                 .accelerator = {shell::Accelerator{"f", {"cmdorctrl", "ctrl"}}},
                 .click = [&app](const MenuItem&) { shell::toggleMaximise(app.ctx.load()); }},
    };
    MenuItem help{.label = "Nápověda", .type = ItemType::Submenu};
    help.submenu = {
        MenuItem{.label = "Stáhnout nejnovější verzi",
                 .click =
                     [&app](const MenuItem&) {
                         // The path brings its own leading slash, so it is joined to the server
                         // address without a separator.
                         shell::openURL(app.ctx.load(), app.server + std::string(endpoint::downloadPage));
                     }},
        MenuItem{.label = "O aplikaci",
                 .click = [&app](const MenuItem&) { shell::messageDialog(app.ctx.load(), aboutDialog(app)); }},
    };
    return {{
        MenuItem{.role = shell::MenuRole::AppMenu},
        MenuItem{.role = shell::MenuRole::EditMenu},
        std::move(view),
        std::move(help),
    }};
}

}  // namespace brikolt
