#include "application_options.h"

#include "app_menu.h"
#include "build_settings.h"
#include "loader_files.h"
#include "server_script.h"

namespace brikolt {

shell::BoundRecord appBinding(App& app) {
    return {
        .package = "main",
        .name = "App",
        .methods = {{"AppVersion", [&app] { return app.AppVersion(); }},
                    {"ServerURL", [&app] { return app.ServerURL(); }}},
    };
}

shell::Options shellOptions(App& app) {
    return {
        .title = "Brikolt",
        .size = {1320, 860},
        .minSize = {960, 620},
        .background = {251, 252, 254, 255},
        .assets = {.files = loaderFiles, .handler = serverScriptHandler(app)},
        .menu = applicationMenu(app),
        .onStartup = [&app](shell::Context* context) { app.startup(context); },
        .bind = {appBinding(app)},
        // The window is dedicated to the service, so its own pages may notify.
        .notificationOrigins = {app.server},
        .macAbout = {.title = "Brikolt", .message = "Divuz ERO · verze " + std::string(Version), .icon = {}},
        .windows = {},
        .preconnect = app.server,
        .applicationId = "cz.divuz.Brikolt",
    };
}

}  // namespace brikolt
