/*
 * Owns the views and finds them by id, window or place in the list; views are not removed, so a
 * lookup also checks that the window is there.
 */
#include "win32_window_set.h"

namespace shell::win32 {

View& WindowSet::open(ViewHost& host, ViewRole role, int opener) {
    views_.push_back(std::make_unique<View>(host, role, nextId_++, opener));
    View& view = *views_.back();
    if (!main_) main_ = &view;
    return view;
}

View* WindowSet::find(int id) const {
    for (const auto& view : views_) {
        if (view->id() == id && view->window()) return view.get();
    }
    return nullptr;
}

// An opener of 0 matches no view, since ids start at 1, and gives the main one; open() must have
// set that first.
View& WindowSet::openerOf(const View& view) const {
    View* opener = find(view.opener());
    return opener ? *opener : *main_;
}

View* WindowSet::holding(HWND root) const {
    View* ours = nullptr;
    for (const auto& view : views_) {
        if (root && view->window() == root) ours = view.get();
    }
    return ours;
}

std::vector<View*> WindowSet::popups() const {
    std::vector<View*> open;
    for (const auto& view : views_) {
        if (view.get() != main_ && view->window()) open.push_back(view.get());
    }
    return open;
}

}  // namespace shell::win32
