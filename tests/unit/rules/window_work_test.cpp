#include "window_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace shell {
namespace {

// The test's own thread plays the window's; wake() tells it there is work.
class WindowWorkTest : public testing::Test {
protected:
    void waitForWake() {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [this] { return wakes_ > 0; });
        --wakes_;
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    WindowWork work_{[this] {
        const std::lock_guard lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }};
};

TEST_F(WindowWorkTest, RunsOnlyOnTheWindowsThreadAndRefusesOnceTheLoopHasEnded) {
    const std::thread::id window = std::this_thread::get_id();
    std::thread::id ranOn;
    bool answered = false;
    std::thread caller([&] { answered = work_.run([&] { ranOn = std::this_thread::get_id(); }); });
    waitForWake();
    work_.runQueued();
    caller.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(ranOn, window);

    // Queued when the loop ends: refused, never run, the caller not left waiting.
    std::atomic<bool> ran = false;
    answered = true;
    caller = std::thread([&] { answered = work_.run([&] { ran = true; }); });
    waitForWake();
    work_.close();
    caller.join();
    EXPECT_FALSE(answered);

    // And whatever comes later.
    caller = std::thread([&] { answered = work_.run([&] { ran = true; }); });
    caller.join();
    EXPECT_FALSE(answered);
    work_.runQueued();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace shell
