#pragma once

// The id the desktop knows the program's windows by.

#include <string>

namespace shell::gtk {

// Once the toolkit has started, before the window opens: the id that Wayland desktops match the window to
// its desktop entry by, and the X11 window class (StartupWMClass) from its
// last part. Empty leaves GTK's defaults.
void setApplicationId(const std::string& id);

}  // namespace shell::gtk
