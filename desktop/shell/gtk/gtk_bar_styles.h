#pragma once

// How the message bars of the program look.

#include <gtk/gtk.h>

namespace shell::gtk {

// Once the toolkit has started: message bars of the screen look as their
// type says (information, warning, failure).
void addBarStyles(GdkScreen* screen);

}  // namespace shell::gtk
