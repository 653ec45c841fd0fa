#pragma once

// Authenticode check of a downloaded program before it runs.

#include <windows.h>

#include <string>
#include <string_view>

#include "shell.h"

namespace shell::win32 {

// What a failed signature check tells the user: the revocation servers out
// of reach is not the same as a wrong signature.
[[nodiscard]] Error signatureErrorText(LONG status);

// Checks the file's Authenticode signature up to a trusted root, and that
// its signer's name is `signer`.
[[nodiscard]] Error verifySigner(const std::wstring& file, std::wstring_view signer);

}  // namespace shell::win32
