#pragma once

// The main window's menu bar.

#include <gtk/gtk.h>

#include "shell.h"

namespace shell::gtk {

// The native menu bar for `menu`, its shortcuts added to `window`; null when
// the menu shows no entry. The menu must outlive the widgets.
GtkWidget* buildMenuBar(const Menu& menu, GtkWindow* window);

}  // namespace shell::gtk
