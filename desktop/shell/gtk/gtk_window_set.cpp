#include "gtk_window_set.h"

#include <algorithm>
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

void WindowSet::watchSessionEnd(const std::string& applicationId) {
    sessionEnd_ = std::make_unique<SessionEnd>(
        applicationId.empty() ? std::string(g_get_prgname() ? g_get_prgname() : "brikolt") : applicationId,
        SessionEndHooks{
            .queryUnsaved = [this](std::function<void(bool)> answered) { queryUnsaved(std::move(answered)); },
            .askToClose = [this] { askToClose(0); },
            .closeAll = [this] { closeAll(); },
        });
}

void WindowSet::queryUnsaved(std::function<void(bool unsaved)> answered) {
    struct Tally {
        std::size_t left = 0;
        bool unsaved = false;
        std::function<void(bool)> answered;
    };
    const std::vector<GtkBackend*> open = open_;
    auto tally = std::make_shared<Tally>(Tally{open.size(), false, std::move(answered)});
    if (open.empty()) {
        tally->answered(false);
        return;
    }
    for (GtkBackend* backend : open) {
        backend->queryUnsaved([tally](bool unsaved) {
            tally->unsaved = tally->unsaved || unsaved;
            if (--tally->left == 0) tally->answered(tally->unsaved);
        });
    }
}

// One start's windows after the other, so that one question is open at a
// time; one that stays keeps the rest.
void WindowSet::askToClose(std::size_t from) {
    if (from >= open_.size()) return;
    GtkBackend* backend = open_[from];
    backend->askToCloseAll([this, backend](bool closed) {
        if (!closed) return;
        // The start that closed has left the list by now, or is about to.
        const auto at = std::find(open_.begin(), open_.end(), backend);
        askToClose(at == open_.end() ? 0 : static_cast<std::size_t>(at - open_.begin()) + 1);
    });
}

void WindowSet::closeAll() {
    // Each start that closes leaves the list; the last ends the loop.
    const std::vector<GtkBackend*> open = open_;
    for (GtkBackend* backend : open) backend->closeAll();
}

}  // namespace shell::gtk
