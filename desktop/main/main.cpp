#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "application_options.h"
#include "exit_message.h"
#include "server_config.h"

int main() {
    brikolt::App app{.server = brikolt::resolveServer()};
    const shell::Options options = brikolt::shellOptions(app);
    if (const shell::Error err = shell::run(options); !err.empty()) {
        brikolt::writeExitMessage("Chyba: " + err + "\n");
    }
    // Background tasks end with the process; nothing of theirs needs waiting for.
    std::fflush(nullptr);
    std::_Exit(0);
}
