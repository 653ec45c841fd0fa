#pragma once

// A window on the screen it opens on: the work area it must fit, and its
// frame kept inside it.

#include <gtk/gtk.h>

#include "new_window.h"
#include "shell.h"

namespace shell::gtk {

// The work area (the screen less panels) of the monitor `window` is on, or
// the one the first window opens on (`window` null or not shown yet).
Rect workArea(GtkWidget* window);

// Once the window manager's frame is known, shrinks the window where frame
// and all would not fit the work area (`minimum` as fitted for the screen).
void keepFrameInWorkArea(GtkWindow* window, Size minimum);

}  // namespace shell::gtk
