#include "gtk_keys.h"

namespace shell::gtk {

void Keys::attach(GtkWidget* column, bool reloadKey) {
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
    gtk_window_add_accel_group(GTK_WINDOW(widgets_.window), keys.get());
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
