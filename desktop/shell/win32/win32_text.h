#pragma once

// Our texts are UTF-8, Windows' are UTF-16.

#include <string>
#include <string_view>

#include "wide_text.h"

namespace shell::win32 {

inline std::wstring widen(std::string_view utf8) { return brikolt::wideFromUtf8(utf8); }
inline std::string narrow(std::wstring_view utf16) { return brikolt::utf8FromWide(utf16); }

}  // namespace shell::win32
