/*
 * Queues questions and drains them in order from a callback handed to the view.
 */
#include "win32_questions.h"

#include <utility>

#include "win32_view.h"

namespace shell::win32 {

void Questions::ask(std::function<void()> question) {
    waiting_.push_back(std::move(question));
    view_.later([this] { askNext(); });
}

void Questions::askNext() {
    // Reached again while a question runs, this returns; the outer loop takes whatever was queued
    // meanwhile.
    if (asking_) return;
    asking_ = true;
    while (!waiting_.empty()) {
        const std::function<void()> question = std::move(waiting_.front());
        waiting_.pop_front();
        question();
    }
    asking_ = false;
}

}  // namespace shell::win32
