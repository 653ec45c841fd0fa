// The desktop's handlers for addresses the web view does not load itself.

#include <windows.h>
// Need the types windows.h defines.
#include <shellapi.h>
#include <shlwapi.h>

#include "win32_parts.h"

namespace shell::win32 {

Desktop systemDesktop() {
    return {
        .open =
            [](const std::wstring& uri) {
                // Straight to the handler registered for the scheme; no command line is built.
                const auto result = reinterpret_cast<INT_PTR>(
                    ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
                return result > 32;
            },
        .handlerName = [](const std::string& scheme) -> std::string {
            const std::wstring key = widen(scheme);
            wchar_t name[256] = {};
            DWORD size = ARRAYSIZE(name);
            if (FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_FRIENDLYAPPNAME, key.c_str(), nullptr, name,
                                         &size))) {
                return {};
            }
            return narrow(name);
        },
    };
}

}  // namespace shell::win32
