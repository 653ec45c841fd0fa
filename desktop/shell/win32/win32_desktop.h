#pragma once

// The desktop's handlers for addresses the web view does not load itself.

#include <functional>
#include <string>
#include <string_view>

namespace shell::win32 {

struct Desktop {
    // Hands `uri` to the handler registered for its scheme; false when none took it.
    std::function<bool(const std::wstring& uri)> open;
    // The name of the application that handles `scheme`; empty for none.
    std::function<std::string(const std::string& scheme)> handlerName;
};

// Windows' own: the shell's handlers and their registered names.
Desktop systemDesktop();

// Hands `url` to the user's browser: http and https only.
void openInBrowser(std::wstring_view url);

}  // namespace shell::win32
