/*
 * Passes closures to the window's thread through a queue guarded by a mutex. Both run and post
 * enter through queue, which wakes the loop; runQueued then executes the items, and a promise
 * tells a waiting run whether its work ran or close refused it.
 */
#include "window_work.h"

#include <utility>

namespace shell {

bool WindowWork::queue(Item item) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(item));
    }
    // Called after the lock is released, so a wake that comes back into this object cannot
    // deadlock on the mutex.
    wake_();
    return true;
}

bool WindowWork::run(std::function<void()> work) {
    auto done = std::make_unique<std::promise<bool>>();
    std::future<bool> answer = done->get_future();
    if (!queue({std::move(work), std::move(done)})) return false;
    return answer.get();
}

void WindowWork::post(std::function<void()> work) { (void)queue({std::move(work), nullptr}); }

void WindowWork::runQueued() {
    std::size_t due = 0;
    {
        const std::lock_guard lock(mutex_);
        due = queue_.size();
    }
    // One at a time: work that closes the queue refuses the rest.
    for (; due > 0; --due) {
        Item item;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, because the work may itself post or close.
        item.work();
        if (item.done) item.done->set_value(true);
    }
}

void WindowWork::close() {
    std::deque<Item> refused;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        // Closing and emptying under one lock leaves no gap where an item could slip in and its
        // caller wait forever.
        refused.swap(queue_);
    }
    for (Item& item : refused) {
        if (item.done) item.done->set_value(false);
    }
}

}  // namespace shell
