#pragma once

// Whether a handler of a view is inside a loop of its own (a modal dialog it
// runs and waits for: the print dialog, the leave question of a link). The
// web view's signal is still being emitted down the stack: the window may
// not go until that loop has returned.

#include <functional>
#include <utility>

namespace shell::gtk {

class NestedLoops {
public:
    // `over` runs each time the last loop has returned.
    explicit NestedLoops(std::function<void()> over) : over_(std::move(over)) {}
    NestedLoops(const NestedLoops&) = delete;
    NestedLoops& operator=(const NestedLoops&) = delete;

    // Held for as long as the handler's loop runs.
    class Scope {
    public:
        explicit Scope(NestedLoops& loops) : loops_(loops) { ++loops_.depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() {
            if (--loops_.depth_ == 0 && loops_.over_) loops_.over_();
        }

    private:
        NestedLoops& loops_;
    };

    bool running() const { return depth_ > 0; }

private:
    int depth_ = 0;
    std::function<void()> over_;
};

}  // namespace shell::gtk
