#pragma once

#include <atomic>
#include <string>

#include "shell.h"

namespace brikolt {

// The one application record of a run: the shell context, stored once by
// the startup hook, and the server base address, set before the shell runs.
struct App {
    std::atomic<shell::Context*> ctx{nullptr};
    std::string server;

    // Offered to page scripts.
    std::string ServerURL() const;
    std::string AppVersion() const;

    // The shell's startup hook.
    void startup(shell::Context* context);
    // The background update check.
    void checkUpdate();
};

}  // namespace brikolt
