/*
 * Moves the hook into a detached thread's lambda, so it outlives this call.
 */
#include "startup_hook.h"

#include <thread>
#include <utility>

namespace shell {

void startStartupHook(std::function<void(Context*)> hook, Context* context) {
    if (!hook) return;
    std::thread([hook = std::move(hook), context] { hook(context); }).detach();
}

}  // namespace shell
