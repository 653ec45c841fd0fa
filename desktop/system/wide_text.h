#pragma once

// UTF-8 ↔ UTF-16 for the Windows interfaces, which take and give UTF-16.
// Ill-formed input becomes U+FFFD rather than failing.

#include <string>
#include <string_view>

namespace brikolt {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace brikolt
