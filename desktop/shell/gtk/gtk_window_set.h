#pragma once

// The process's windows: its own, and those it opens for later starts on the
// same profile.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_session_end.h"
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
    // Takes part in the desktop session's end as `applicationId`.
    void watchSessionEnd(const std::string& applicationId);

private:
    static void onEvent(GdkEvent* event, gpointer self);
    void queryUnsaved(std::function<void(bool unsaved)> answered);
    void askToClose(std::size_t from);
    void closeAll();

    WebStore& store_;
    std::vector<GtkBackend*> open_;
    std::unique_ptr<SessionEnd> sessionEnd_;
};

}  // namespace shell::gtk
