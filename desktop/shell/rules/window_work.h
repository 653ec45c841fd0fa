#pragma once

// Work that other threads hand to the window's thread. Only the window's
// loop runs it; once the loop has ended, whatever is still queued, or comes
// later, is refused: the caller learns so, and the work never runs on
// another thread (toolkit and web view are not thread-safe, and at that
// point are being torn down).

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace shell {

class WindowWork {
public:
    // Makes the window's loop call runQueued() soon; called on any thread.
    using Wake = std::function<void()>;

    explicit WindowWork(Wake wake) : wake_(std::move(wake)) {}

    // Queues `work` for the window's thread and waits until it ran (true) or
    // was refused (false). Never call it on the window's thread.
    bool run(std::function<void()> work);

    // On the window's thread: runs what is queued.
    void runQueued();

    // On the window's thread, once its loop has ended: refuses what is queued
    // and everything that comes later.
    void close();

private:
    struct Item {
        std::function<void()> work;
        std::promise<bool> done;
    };

    Wake wake_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Item>> queue_;
    bool closed_ = false;
};

}  // namespace shell
