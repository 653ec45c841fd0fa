/*
 * Sorts addresses by comparing only their first characters, ordinally and ignoring case, without
 * parsing them.
 */
#include <windows.h>

#include "win32_own_origin.h"

namespace shell::win32 {

bool isOwnOrigin(std::wstring_view uri) {
    if (uri.size() < originUri.size()) return false;
    // Scheme and host compare without regard to letter case.
    return CompareStringOrdinal(uri.data(), static_cast<int>(originUri.size()), originUri.data(),
                                static_cast<int>(originUri.size()), TRUE) == CSTR_EQUAL;
}

bool isWebAddress(std::wstring_view uri) {
    const auto startsWith = [uri](std::wstring_view prefix) {
        // Strictly longer: a bare `https:` is refused, and the comparison never reads past the end
        // of `uri`.
        return uri.size() > prefix.size() &&
               CompareStringOrdinal(uri.data(), static_cast<int>(prefix.size()), prefix.data(),
                                    static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    };
    return startsWith(L"https:") || startsWith(L"http:");
}

}  // namespace shell::win32
