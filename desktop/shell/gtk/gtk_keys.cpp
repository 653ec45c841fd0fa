#include "gtk_keys.h"

#include <algorithm>
#include <vector>

namespace shell::gtk {

void Keys::attach(GtkWidget* column, bool reloadKey) {
    column_ = column;
    handlers_.connect(widgets_.web, "button-press-event", G_CALLBACK(onUserAction), this);
    handlers_.connect(widgets_.web, "key-press-event", G_CALLBACK(onUserAction), this);
    // Keys the page left alone come back up from the view.
    g_signal_connect(column, "key-press-event", G_CALLBACK(onUnhandledKey), this);

    const GObjectPtr<GtkAccelGroup> keys = adopt(gtk_accel_group_new());
    const struct {
        guint key;
        GdkModifierType mask;
    } bindings[] = {
        {GDK_KEY_Left, GDK_MOD1_MASK},
        {GDK_KEY_Right, GDK_MOD1_MASK},
        {GDK_KEY_Back, GdkModifierType(0)},
        {GDK_KEY_Forward, GdkModifierType(0)},
    };
    for (const auto& binding : bindings) {
        gtk_accel_group_connect(keys.get(), binding.key, binding.mask, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(onHistoryKey), this, nullptr));
    }
    if (reloadKey) {
        gtk_accel_group_connect(keys.get(), GDK_KEY_r, GDK_CONTROL_MASK, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(onReloadKey), this, nullptr));
    }
    // F6 and Shift+F6 go round the page and the bars on show, as in browsers and GNOME's applications.
    for (const GdkModifierType mask : {GdkModifierType(0), GDK_SHIFT_MASK}) {
        gtk_accel_group_connect(keys.get(), GDK_KEY_F6, mask, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(onPaneKey), this, nullptr));
    }
    gtk_window_add_accel_group(GTK_WINDOW(widgets_.window), keys.get());
}

gboolean Keys::onPaneKey(GtkAccelGroup*, GObject*, guint, GdkModifierType mods, gpointer self) {
    static_cast<Keys*>(self)->nextPane((mods & GDK_SHIFT_MASK) != 0);
    return TRUE;
}

// The bars on show from the top of the window down, then the page; the
// focus moves from the part that holds it to the next one round.
void Keys::nextPane(bool backwards) {
    if (!column_ || !widgets_.window || !widgets_.web) return;
    std::vector<GtkWidget*> panes;
    GList* children = gtk_container_get_children(GTK_CONTAINER(column_));
    for (GList* c = children; c; c = c->next) {
        auto* child = GTK_WIDGET(c->data);
        if (GTK_IS_INFO_BAR(child) && gtk_widget_get_mapped(child)) panes.push_back(child);
    }
    g_list_free(children);
    std::sort(panes.begin(), panes.end(), [](GtkWidget* a, GtkWidget* b) {
        GtkAllocation first, second;
        gtk_widget_get_allocation(a, &first);
        gtk_widget_get_allocation(b, &second);
        return first.y < second.y;
    });
    auto* page = GTK_WIDGET(widgets_.web);
    panes.push_back(page);
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widgets_.window));
    std::size_t at = panes.size() - 1;  // the page, unless a bar holds the focus
    for (std::size_t i = 0; i + 1 < panes.size(); ++i)
        if (focus && (focus == panes[i] || gtk_widget_is_ancestor(focus, panes[i]))) at = i;
    const std::size_t next = backwards ? (at + panes.size() - 1) % panes.size() : (at + 1) % panes.size();
    if (panes[next] == page) {
        gtk_widget_grab_focus(page);
        return;
    }
    // Into the bar from its first button, as Tab would; nothing is left focused in the page.
    gtk_window_set_focus(GTK_WINDOW(widgets_.window), nullptr);
    gtk_widget_child_focus(panes[next], GTK_DIR_TAB_FORWARD);
}

// Undo and redo in the page's fields: WebKit on GTK 3 binds neither, and
// sends a key the page did not take on to the view's parents.
gboolean Keys::onUnhandledKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto* keys = static_cast<Keys*>(self);
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const char* command = nullptr;
    if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
    if ((mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) ||
        (mods == GDK_CONTROL_MASK && key == GDK_KEY_y))
        command = WEBKIT_EDITING_COMMAND_REDO;
    if (!command || !keys->widgets_.web) return FALSE;
    webkit_web_view_execute_editing_command(keys->widgets_.web, command);
    return TRUE;
}

gboolean Keys::onUserAction(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* keys = static_cast<Keys*>(self);
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) keys->userAction_.acted();
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button.button == 8) {
        keys->goBack();
        return TRUE;
    }
    if (event->button.button == 9) {
        keys->goForward();
        return TRUE;
    }
    return FALSE;
}

void Keys::goBack() {
    WebKitWebView* web = widgets_.web;
    if (web && widgets_.window && webkit_web_view_can_go_back(web)) webkit_web_view_go_back(web);
}

void Keys::goForward() {
    WebKitWebView* web = widgets_.web;
    if (web && widgets_.window && webkit_web_view_can_go_forward(web)) webkit_web_view_go_forward(web);
}

gboolean Keys::onHistoryKey(GtkAccelGroup*, GObject*, guint key, GdkModifierType, gpointer self) {
    auto* keys = static_cast<Keys*>(self);
    if (key == GDK_KEY_Left || key == GDK_KEY_Back)
        keys->goBack();
    else
        keys->goForward();
    return TRUE;
}

gboolean Keys::onReloadKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) {
    if (const auto& reload = static_cast<Keys*>(self)->reload_) reload();
    return TRUE;
}

}  // namespace shell::gtk
