/*
 * Turns a Menu into GTK widgets, with access keys and shortcuts. buildMenuBar makes one
 * accelerator group for the whole tree, and appendItems and buildItem call each other down through
 * the submenus. The widgets keep pointers to the MenuItem objects themselves, so the Menu must
 * neither move nor go while the bar can still be used.
 */
#include "gtk_menu_bar.h"

#include <optional>
#include <string>
#include <vector>

#include "gobject_handles.h"
#include "menu_access_keys.h"

namespace shell::gtk {
namespace {

// Names are matched in lower case and unknown ones add nothing: "cmdorctrl" with "shift" gives
// Control and Shift.
GdkModifierType modifierMask(const std::vector<std::string>& names) {
    int mask = 0;
    for (const std::string& name : names) {
        // The command key of other platforms is Control here; named twice, it counts once.
        if (name == "cmdorctrl" || name == "ctrl" || name == "control")
            mask |= GDK_CONTROL_MASK;
        else if (name == "shift")
            mask |= GDK_SHIFT_MASK;
        else if (name == "alt" || name == "option")
            mask |= GDK_MOD1_MASK;
        else if (name == "super" || name == "cmd")
            mask |= GDK_SUPER_MASK;
    }
    return static_cast<GdkModifierType>(mask);
}

void onActivate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<const MenuItem*>(data);
    if (item->click) item->click(*item);
}

// This shell offers no standard application or edit menu, so a role item
// without a label of its own shows nothing rather than an empty entry.
bool shows(const MenuItem& item) { return !item.hidden && (item.role == MenuRole::None || !item.label.empty()); }

GtkWidget* buildItem(const MenuItem& item, const std::string& marked, GtkAccelGroup* accelerators);

// The entries of `items` that show, each with an access key of its own among them.
bool appendItems(GtkMenuShell* shell, const std::vector<MenuItem>& items, GtkAccelGroup* accelerators) {
    // Both lists run in step, and `keys` follows them: with the second of three items hidden, the
    // third has index 1 in each. A hidden entry thus uses up no access key.
    std::vector<const MenuItem*> shown;
    std::vector<std::string> labels;
    for (const MenuItem& item : items) {
        if (!shows(item)) continue;
        shown.push_back(&item);
        labels.push_back(item.label);
    }
    const std::vector<std::optional<std::size_t>> keys = menuAccessKeys(labels);
    for (std::size_t i = 0; i < shown.size(); ++i)
        gtk_menu_shell_append(shell, buildItem(*shown[i], markAccessKey(labels[i], keys[i], '_'), accelerators));
    // Only buildMenuBar looks at this; an empty submenu is attached all the same.
    return !shown.empty();
}

GtkWidget* buildItem(const MenuItem& item, const std::string& marked, GtkAccelGroup* accelerators) {
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_mnemonic(marked.c_str())
                                     : gtk_menu_item_new_with_mnemonic(marked.c_str());
    // Must come before the "activate" handler is connected: setting the mark emits that signal,
    // and the item's click would run while the menu is being built.
    if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    gtk_widget_set_sensitive(widget, !item.disabled);

    // Returns early, so an entry that opens a submenu gets neither shortcuts nor a click of its
    // own.
    if (item.type == ItemType::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        appendItems(GTK_MENU_SHELL(submenu), item.submenu, accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        return widget;
    }

    for (const Accelerator& accelerator : item.accelerator) {
        GCharPtr lower(g_ascii_strdown(accelerator.key.c_str(), -1));
        const guint key = gdk_keyval_from_name(lower.get());
        const GdkModifierType mask = modifierMask(accelerator.modifiers);
        // A shortcut that GDK cannot name or GTK does not accept is left out; the entry itself
        // stays.
        if (key != GDK_KEY_VoidSymbol && gtk_accelerator_valid(key, mask)) {
            gtk_widget_add_accelerator(widget, "activate", accelerators, key, mask, GTK_ACCEL_VISIBLE);
        }
    }
    g_signal_connect(widget, "activate", G_CALLBACK(onActivate), const_cast<MenuItem*>(&item));
    return widget;
}

}  // namespace

GtkWidget* buildMenuBar(const Menu& menu, GtkWindow* window) {
    const GObjectPtr<GtkAccelGroup> accelerators = adopt(gtk_accel_group_new());
    // The window holds its own reference to the group, so ours may end with this function.
    gtk_window_add_accel_group(window, accelerators.get());

    GtkWidget* bar = gtk_menu_bar_new();
    if (!appendItems(GTK_MENU_SHELL(bar), menu.items, accelerators.get())) {
        // A new widget's reference is floating and belongs to nobody: it is made ours first, so
        // that the last unref frees the bar.
        g_object_ref_sink(bar);
        gtk_widget_destroy(bar);
        g_object_unref(bar);
        return nullptr;
    }
    return bar;
}

}  // namespace shell::gtk
