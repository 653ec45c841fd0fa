#pragma once

// The program's icon on its windows.

namespace shell::gtk {

// Gives every window opened from now on, dialogs included, the program's icon.
void setDefaultWindowIcon();

}  // namespace shell::gtk
