#pragma once

// The process's windows: its own, and those it opens for later starts on the
// same profile.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "gtk_shell.h"
#include "gtk_web_store.h"
#include "shell.h"

namespace shell::gtk {

// The process runs until the last of its windows has closed.
class WindowSet {
public:
    explicit WindowSet(WebStore& store);
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    // Opens a window; `closed` runs once it has closed.
    [[nodiscard]] Error open(std::shared_ptr<const Options> options, std::function<void()> closed);

private:
    static void onEvent(GdkEvent* event, gpointer self);

    WebStore& store_;
    std::vector<GtkBackend*> open_;
};

}  // namespace shell::gtk
