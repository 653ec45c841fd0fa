#pragma once

#include <string_view>

namespace brikolt::endpoint {

// Paths below the server base address; each begins with "/".
inline constexpr std::string_view probe = "/healthz";
inline constexpr std::string_view loginPage = "/prihlaseni";
inline constexpr std::string_view versionDocument = "/desktop/version.json";
inline constexpr std::string_view downloadPage = "/aplikace";

}  // namespace brikolt::endpoint
