#pragma once

// A view's window and web view, as the parts attached to the view see them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

struct ViewWidgets {
    GtkWidget* window = nullptr;   // null once the window has gone
    WebKitWebView* web = nullptr;  // held by the view's record until it goes
    bool popup = false;            // a window a page opened, not the main window

    // The window as the owner of a box: null once it has gone.
    GtkWindow* owner() const { return window ? GTK_WINDOW(window) : nullptr; }
};

}  // namespace shell::gtk
