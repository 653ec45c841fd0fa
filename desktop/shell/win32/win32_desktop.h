#pragma once

// The desktop's handlers for addresses the web view does not load itself.

#include <functional>
#include <string>
#include <string_view>

#include "navigation.h"

namespace shell::win32 {

struct Desktop {
    // Hands `uri` to the handler registered for its scheme; false when none
    // took it. Called through openOutside only, which filters what it gets.
    std::function<bool(const std::wstring& uri)> open;
    // The name of the application that handles `scheme`; empty for none.
    std::function<std::string(const std::string& scheme)> handlerName;
};

// Windows' own: the shell's handlers and their registered names.
Desktop systemDesktop();

// The one way an address leaves the window for the desktop (the browser or
// another application): only what desktopMayOpen lets `whose` address go;
// false when it did not, or no handler took it.
bool openOutside(const Desktop& desktop, std::string_view uri, AddressOf whose);

}  // namespace shell::win32
