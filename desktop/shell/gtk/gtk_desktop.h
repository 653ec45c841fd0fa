#pragma once

// What leaves the program for the desktop: an address for another
// application or the user's browser, or a file of ours for the application
// that opens its kind.

#include <string>

#include "navigation.h"

namespace shell::gtk {

// The one way an address goes to the desktop: to the default handler for
// its scheme (no command line is built), as desktopMayOpen lets `whose`
// address go. False when it may not go, or no handler took it.
bool openOutside(const std::string& uri, AddressOf whose);

// A file or folder of ours on this computer (a finished download), to the
// default application for it. False when none took it.
bool openLocalFile(const std::string& path);

}  // namespace shell::gtk
