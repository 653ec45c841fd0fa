#include "application_options.h"

#include <memory>

#include "app_menu.h"
#include "build_settings.h"
#include "loader_files.h"
#include "server_address.h"
#include "server_script.h"
#include "service_endpoints.h"
#include "web_profile.h"

namespace brikolt {
namespace {

// The window of a later start, opened in this process: an App of its own,
// alive as long as its options.
struct ForwardedWindow {
    App app;
    shell::Options options;
};

}  // namespace

shell::BoundRecord appBinding(App& app) {
    return {
        .package = "main",
        .name = "App",
        .methods = {{"AppVersion", [&app] { return app.AppVersion(); }},
                    {"ServerURL", [&app] { return app.ServerURL(); }}},
    };
}

shell::ProfileOptions profileOptions() {
    const WebProfile profile = webProfile();
    return {.data = profile.data.value_or(std::filesystem::path()),
            .cache = profile.cache.value_or(std::filesystem::path())};
}

std::shared_ptr<const shell::Options> forwardedOptions(const std::string& server) {
    auto window = std::make_shared<ForwardedWindow>();
    // The server comes from another start over the profile's socket: held to the same rule as one read at start.
    const ServerAddress valid = validServer(server);
    window->app.server = valid.err.empty() ? valid.address : std::string(defaultServer);
    window->options = shellOptions(window->app);
    return {window, &window->options};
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
        // Sign-in pages of identity providers and other sites stay in the
        // window; a bar names them and leads back to the service.
        .service = {.origin = app.server, .home = app.server + std::string(endpoint::loginPage)},
        .macAbout = {.title = "Brikolt", .message = "Divuz ERO · verze " + std::string(Version), .icon = {}},
        .windows = {},
        .preconnect = app.server,
        .profile = profileOptions(),
        // A later start hands over the server it resolved; its window keeps it.
        .sharing = {.handOver = app.server, .optionsFor = forwardedOptions},
        .applicationId = "cz.divuz.Brikolt",
    };
}

}  // namespace brikolt
