#pragma once

// Work handed to the window's thread: by other threads, and by the window's
// own for after the event it is handling. Only the window's loop runs it;
// once the loop has ended, whatever is still queued, or comes later, is
// refused: the caller learns so, and the work never runs on another thread
// (toolkit and web view are not thread-safe, and at that point are being
// torn down).

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace shell {

class WindowWork {
public:
    // Makes the window's loop call runQueued() soon (after the event it is
    // handling, when called on the window's thread); called on any thread,
    // once for each work queued.
    using Wake = std::function<void()>;

    explicit WindowWork(Wake wake) : wake_(std::move(wake)) {}

    // Queues `work` for the window's thread and waits until it ran (true) or
    // was refused (false). Never call it on the window's thread.
    [[nodiscard]] bool run(std::function<void()> work);

    // Queues `work` for the window's thread and returns at once; on the
    // window's thread too, where it runs once the current event (queued
    // work among them) has been handled. Refused silently once closed.
    void post(std::function<void()> work);

    // On the window's thread: runs what was queued when it was called, in
    // order; what that work queues waits for its own wake.
    void runQueued();

    // On the window's thread, once its loop has ended: refuses what is queued
    // and everything that comes later.
    void close();

private:
    struct Item {
        std::function<void()> work;
        std::unique_ptr<std::promise<bool>> done;  // none for posted work: nobody waits
    };

    // False when closed.
    bool queue(Item item);

    Wake wake_;
    std::mutex mutex_;
    std::deque<Item> queue_;
    bool closed_ = false;
};

}  // namespace shell
