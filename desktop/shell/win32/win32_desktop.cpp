// The desktop's handlers for addresses the web view does not load itself.

#include <windows.h>
// Need the types windows.h defines.
#include <shellapi.h>
#include <shlwapi.h>

#include "win32_desktop.h"
#include "win32_own_origin.h"
#include "win32_text.h"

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

void openInBrowser(std::wstring_view url) {
    if (!isWebAddress(url)) return;
    // Straight to the handler registered for the scheme; no command line is
    // built, and the handler's own gets one word: nothing that could split or
    // quote its way out of it.
    if (url.find_first_of(L" \t\r\n\"<>\\^`{|}") != std::wstring_view::npos) return;
    const std::wstring target(url);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace shell::win32
