#include "window_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(WindowWorkTest, PostedWorkRunsLaterWithoutTheCallerWaiting) {
    const std::thread::id window = std::this_thread::get_id();
    std::vector<std::string> ran;
    std::thread::id ranOn;
    // From another thread: queued and back at once, before the loop has run anything.
    std::thread poster([&] {
        work_.post([&] {
            ran.push_back("from another thread");
            ranOn = std::this_thread::get_id();
        });
    });
    poster.join();
    waitForWake();
    EXPECT_TRUE(ran.empty());
    work_.runQueued();
    EXPECT_EQ(ranOn, window);

    // From the window's own thread, amid queued work: after the work now running, and
    // after what was queued before it, at the next wake.
    work_.post([&] {
        ran.push_back("first");
        work_.post([&] { ran.push_back("queued by the first"); });
    });
    work_.post([&] { ran.push_back("second"); });
    waitForWake();
    waitForWake();
    work_.runQueued();
    EXPECT_EQ(ran, (std::vector<std::string>{"from another thread", "first", "second"}));
    waitForWake();
    work_.runQueued();
    EXPECT_EQ(ran.back(), "queued by the first");
}

TEST_F(WindowWorkTest, WaitedAndPostedWorkRunInTheOrderQueued) {
    std::vector<int> ran;
    work_.post([&] { ran.push_back(1); });
    std::thread caller([&] { EXPECT_TRUE(work_.run([&] { ran.push_back(2); })); });
    waitForWake();
    waitForWake();
    work_.post([&] { ran.push_back(3); });
    work_.runQueued();
    caller.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowWorkTest, PostedWorkIsDroppedOnceClosed) {
    std::atomic<int> ran = 0;
    work_.post([&] { ++ran; });
    work_.close();
    work_.post([&] { ++ran; });
    std::thread([&] { work_.post([&] { ++ran; }); }).join();
    work_.runQueued();
    EXPECT_EQ(ran, 0);
}

TEST_F(WindowWorkTest, WorkThatClosesTheQueueRefusesWhatComesAfterIt) {
    bool later = false;
    work_.post([&] { work_.close(); });
    std::atomic<bool> answered = true;
    std::thread caller([&] { answered = work_.run([&] { later = true; }); });
    waitForWake();
    waitForWake();
    work_.runQueued();
    caller.join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(later);
}

}  // namespace
}  // namespace shell
