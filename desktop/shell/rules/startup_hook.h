#pragma once

// The program's startup hook (Options::onStartup) runs on a thread of its
// own, started here and nowhere else, once the window's operations work:
// it calls them through `context` and they run on the window's thread.

#include <functional>

#include "shell.h"

namespace shell {

// Starts `hook(context)` and returns at once; an empty hook starts nothing.
// The thread is detached: the hook may wait on the user or the network
// while the window closes, and the process ends with it, so nobody waits
// for it to finish.
void startStartupHook(std::function<void(Context*)> hook, Context* context);

}  // namespace shell
