#pragma once

// A view's keys and mouse buttons: history, reload, undo and redo in the
// page's fields, F6 between the page and its bars, and each click or key
// counted as a user action.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "gobject_handles.h"
#include "gtk_view_widgets.h"
#include "user_action.h"

namespace shell::gtk {

class Keys {
public:
    // `reload` reloads the view, for the reload key.
    Keys(const ViewWidgets& widgets, UserAction& userAction, std::function<void()> reload)
        : widgets_(widgets), userAction_(userAction), reload_(std::move(reload)) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    // Once the window holds `column`, the box around the page. History keys
    // in every window; with `reloadKey` (a pop-up, which has no menu), the
    // menu's reload key too.
    void attach(GtkWidget* column, bool reloadKey);

private:
    static gboolean onUnhandledKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onUserAction(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean onHistoryKey(GtkAccelGroup*, GObject*, guint key, GdkModifierType, gpointer self);
    static gboolean onReloadKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
    static gboolean onPaneKey(GtkAccelGroup*, GObject*, guint, GdkModifierType mods, gpointer self);
    void nextPane(bool backwards);
    void goBack();
    void goForward();

    const ViewWidgets& widgets_;
    UserAction& userAction_;
    std::function<void()> reload_;
    GtkWidget* column_ = nullptr;  // the window's, which holds the bars and the page
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
