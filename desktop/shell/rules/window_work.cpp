#include "window_work.h"

#include <utility>

namespace shell {

bool WindowWork::run(std::function<void()> work) {
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    std::future<bool> done = item->done.get_future();
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(item);
    }
    wake_();
    return done.get();
}

void WindowWork::runQueued() {
    for (;;) {
        std::shared_ptr<Item> item;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        item->work();
        item->done.set_value(true);
    }
}

void WindowWork::close() {
    std::deque<std::shared_ptr<Item>> refused;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        refused.swap(queue_);
    }
    for (const auto& item : refused) item->done.set_value(false);
}

}  // namespace shell
