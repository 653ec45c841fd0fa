#include "startup_hook.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "backend.h"

namespace shell {
namespace {

class NoBackend final : public Backend {
public:
    void reload() override {}
    void toggleMaximise() override {}
    void openURL(std::string) override {}
    DialogAnswer messageDialog(const DialogOptions&) override { return {}; }
};

TEST(StartupHook, RunsOnAThreadOfItsOwnWithoutTheCallerWaitingForIt) {
    NoBackend backend;
    Context context{backend};
    // Held by the hook too: its thread may still be on its way out after the test.
    struct Signals {
        std::promise<std::pair<std::thread::id, Context*>> ran;
        std::promise<void> release;
        std::promise<void> done;
    };
    const auto signals = std::make_shared<Signals>();
    std::future<void> released = signals->release.get_future();
    startStartupHook(
        [signals, released = std::make_shared<std::future<void>>(std::move(released))](Context* given) {
            signals->ran.set_value({std::this_thread::get_id(), given});
            // The hook waits on the user or the network; its caller does not.
            released->wait();
            signals->done.set_value();
        },
        &context);
    const auto [thread, given] = signals->ran.get_future().get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(given, &context);
    signals->release.set_value();
    signals->done.get_future().wait();

    // No hook: nothing starts.
    startStartupHook({}, &context);
}

}  // namespace
}  // namespace shell
