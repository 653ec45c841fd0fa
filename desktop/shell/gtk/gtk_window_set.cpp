#include "gtk_window_set.h"

#include <utility>

namespace shell::gtk {

WindowSet::WindowSet(WebStore& store) : store_(store) { gdk_event_handler_set(onEvent, this, nullptr); }

Error WindowSet::open(std::shared_ptr<const Options> options, std::function<void()> closed) {
    // Background tasks may still hold the context when the window has
    // closed, so the backend outlives it, until the process ends.
    auto* backend = new GtkBackend(std::move(options), store_, [this, closed = std::move(closed)] {
        std::erase_if(open_, [](const GtkBackend* window) { return !window->isOpen(); });
        if (closed) closed();
        if (open_.empty()) gtk_main_quit();
    });
    if (Error err = backend->open(); !err.empty()) return err;
    open_.push_back(backend);
    backend->start();
    return {};
}

void WindowSet::onEvent(GdkEvent* event, gpointer self) {
    for (GtkBackend* backend : static_cast<WindowSet*>(self)->open_) {
        if (backend->takeCloseUnderGrab(event)) return;
    }
    gtk_main_do_event(event);
}

}  // namespace shell::gtk
