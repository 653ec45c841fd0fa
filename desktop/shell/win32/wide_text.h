#pragma once

// UTF-8 (our texts) to UTF-16 (Windows' texts) and back.

#include <string>
#include <string_view>

namespace shell::win32 {

// Invalid sequences become U+FFFD either way.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace shell::win32
