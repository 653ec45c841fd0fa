// The program's own shell options (menu, update check, bindings) on the
// Windows shell, with the web view played by fakes that load every page at
// once. End-to-end tests drive its window, menu and dialogs from outside;
// it reports what reached the web view on standard output.

#include <cstdio>

#include "app.h"
#include "application_options.h"
#include "fake_runtime.h"
#include "server_config.h"

namespace {

void report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main() {
    brikolt::App app{.server = brikolt::resolveServer()};
    const shell::Options options = brikolt::shellOptions(app);
    fakes::Runtime fake;
    fake.view().onNavigate = [&fake](const std::wstring& uri) {
        fake.post([&fake, uri] {
            fake.view().navigate(uri);
            report("loaded");
        });
    };
    fake.view().onReload = [] { report("reload"); };
    const shell::Error err = shell::win32::runWindow(options, fake.runtime());
    if (!err.empty()) std::fprintf(stderr, "Chyba: %s\n", err.c_str());
    report("closed");
    return 0;
}
