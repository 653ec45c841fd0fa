#pragma once

// The window's own origin: a custom scheme with a host, so that relative
// URLs resolve onto it and allow lists match it.

namespace shell::gtk {

inline constexpr const char* originScheme = "brikolt";
inline constexpr const char* originHost = "app";
inline constexpr const char* originUri = "brikolt://app/";
inline constexpr const char* originPattern = "brikolt://app/*";

}  // namespace shell::gtk
