#pragma once

// A page's alert, confirm and prompt, asked with our own dialogs that name
// the site of the frame that asks.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "gobject_handles.h"
#include "gtk_nested_loops.h"
#include "gtk_view_widgets.h"

namespace shell::gtk {

class ScriptDialogs {
public:
    // `showWindow` shows the window, if it has not shown yet: a dialog is
    // never over a window the user cannot see.
    ScriptDialogs(const ViewWidgets& widgets, NestedLoops& loops, std::function<void()> showWindow)
        : widgets_(widgets), loops_(loops), showWindow_(std::move(showWindow)) {}
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;

    // Once the view has its web view. The page's leave question
    // (beforeunload) is left to the close question.
    void attach();

private:
    static gboolean onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer self);

    const ViewWidgets& widgets_;
    NestedLoops& loops_;
    std::function<void()> showWindow_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
