#pragma once

// Texts both backends show in the window, so the two say the same.

namespace shell::texts {

inline constexpr const char* pageCrashedAgain = "Stránka se opakovaně neočekávaně ukončila.";
inline constexpr const char* reloadPage = "Načíst znovu";

}  // namespace shell::texts
