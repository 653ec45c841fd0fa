// The desktop's handlers for addresses the web view does not load itself.

#include <windows.h>
// Need the types windows.h defines.
#include <shellapi.h>
#include <shlwapi.h>

#include "navigation.h"
#include "win32_desktop.h"
#include "win32_text.h"

namespace shell::win32 {

Desktop systemDesktop() {
    return {
        .open =
            [](const std::wstring& uri) {
                // Straight to the handler registered for the scheme; no
                // command line is built, and the handler's own gets one word
                // (desktopMayOpen): nothing that could split or quote its way
                // out of it.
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

bool openOutside(const Desktop& desktop, std::string_view uri, AddressOf whose) {
    if (!desktop.open || !desktopMayOpen(uri, whose)) return false;
    return desktop.open(widen(uri));
}

}  // namespace shell::win32
