#pragma once

// Questions to the user, asked one at a time from the window's loop once the
// current event has been handled and every question before it has been
// answered: a dialog's own loop never opens another on top of it.

#include <deque>
#include <functional>

namespace shell::win32 {

class View;

class Questions {
public:
    explicit Questions(View& view) : view_(view) {}
    Questions(const Questions&) = delete;
    Questions& operator=(const Questions&) = delete;

    void ask(std::function<void()> question);

private:
    void askNext();

    View& view_;
    std::deque<std::function<void()>> waiting_;
    bool asking_ = false;
};

}  // namespace shell::win32
