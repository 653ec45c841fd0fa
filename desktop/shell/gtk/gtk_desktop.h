#pragma once

// The one way an address leaves the program for the desktop: another
// application, or the user's browser.

#include <string>

namespace shell::gtk {

// Hands `uri` to the desktop's default handler for its scheme (no command
// line is built); false when none took it.
bool openOutside(const std::string& uri);

}  // namespace shell::gtk
