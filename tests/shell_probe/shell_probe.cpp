// Runs the real shell with a test page that calls the bound methods and
// reports what it saw to $PROBE_REPORT_URL, so tests can watch the bindings
// from outside the window. With $PROBE_LEAVE_URL it then starts loading that
// address and calls once more while the load is on its way.

#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "application_options.h"
#include "server_config.h"
#include "server_script.h"
#include "shell.h"

namespace probe {
extern const shell::FileSet pageFiles;
}

int main() {
    brikolt::App app{.server = brikolt::resolveServer()};
    const char* reportUrl = std::getenv("PROBE_REPORT_URL");
    const char* leaveUrl = std::getenv("PROBE_LEAVE_URL");
    const std::string script = "window.REPORT_URL=" + brikolt::jsonString(reportUrl ? reportUrl : "") +
                               ";window.LEAVE_URL=" + brikolt::jsonString(leaveUrl ? leaveUrl : "") + ";";

    const shell::Options options{
        .title = "Brikolt probe",
        .size = {800, 600},
        .minSize = {400, 300},
        .background = {251, 252, 254, 255},
        .assets = {.files = probe::pageFiles,
                   .handler =
                       [&script](const shell::Request& request, shell::ResponseWriter& response) {
                           if (request.path != "/report.js") {
                               response.writeHeader(404);
                               return;
                           }
                           response.header().set("Content-Type", "text/javascript");
                           response.write(script);
                       }},
        .onStartup = [&app](shell::Context* context) { app.startup(context); },
        .bind = {brikolt::appBinding(app)},
    };
    if (const shell::Error err = shell::run(options); !err.empty()) std::fprintf(stderr, "Chyba: %s\n", err.c_str());
    std::fflush(nullptr);
    std::_Exit(0);
}
