#include "app.h"

#include "build_settings.h"

namespace brikolt {

std::string App::ServerURL() const { return server; }

std::string App::AppVersion() const { return std::string(Version); }

void App::startup(shell::Context* context) { ctx.store(context); }

void App::checkUpdate() {}

}  // namespace brikolt
