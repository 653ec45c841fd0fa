#pragma once

// The process's windows: the main window and the pop-ups its pages opened,
// in the order they opened.

#include <windows.h>

#include <memory>
#include <vector>

#include "win32_view.h"

namespace shell::win32 {

class WindowSet {
public:
    // A new view of `role`, with an id of its own; the first one is the main window.
    View& open(ViewHost& host, ViewRole role, int opener = 0);
    // The view of `id` while its window is there.
    View* find(int id) const;
    // The main window's view; null before the window opened.
    View* main() const { return main_; }
    // The view that opened `view`, else the main window.
    View& openerOf(const View& view) const;
    // The view whose window is `root`.
    View* holding(HWND root) const;
    // The pop-ups whose windows are there, in the order they opened.
    std::vector<View*> popups() const;
    // Every view made so far, the main window first.
    const std::vector<std::unique_ptr<View>>& all() const { return views_; }

private:
    // One whose window has gone stays, inert, so that work queued for it
    // finds it still there.
    std::vector<std::unique_ptr<View>> views_;
    View* main_ = nullptr;
    int nextId_ = 1;
};

}  // namespace shell::win32
