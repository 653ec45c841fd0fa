#pragma once

// A page's prompt(): its message, a line to type in, "OK" and "Zrušit".

#include <windows.h>

#include <optional>
#include <string>

namespace shell::win32 {

// Asks for a line of text, modal to `owner`, starting from `initial`; what
// was typed on "OK", nothing on "Zrušit".
std::optional<std::wstring> runPromptDialog(HWND owner, const std::wstring& title, const std::wstring& message,
                                            const std::wstring& initial);
// The prompt's text field, as a test finds it.
inline constexpr int promptFieldId = 100;

}  // namespace shell::win32
