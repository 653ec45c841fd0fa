#pragma once

// The window's own origin: answered in-process, never on the network
// (".localhost" names never leave the machine).

#include <string_view>

namespace shell::win32 {

inline constexpr std::wstring_view originUri = L"http://brikolt.localhost/";
inline constexpr std::wstring_view originFilter = L"http://brikolt.localhost/*";

// Whether `uri` is a page or resource of the window's own origin.
bool isOwnOrigin(std::wstring_view uri);
// Whether `uri` may go to the user's browser: http and https only.
bool isWebAddress(std::wstring_view uri);

}  // namespace shell::win32
