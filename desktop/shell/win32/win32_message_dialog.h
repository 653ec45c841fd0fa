#pragma once

// Message dialogs: a task dialog with the given labels.

#include <windows.h>

#include <cstddef>
#include <optional>

#include "shell.h"

namespace shell::win32 {

// Shows the dialog, modal to `owner` when given, and waits for the answer.
// `shown`, when given, holds the dialog's window while it is open: closing
// that answers as the cancel button does.
DialogAnswer runMessageDialog(HWND owner, const DialogOptions& dialog, HWND* shown = nullptr);

// The same dialog for our own questions: the answer is the button's place
// in `dialog.buttons` (Escape and the close box give the cancel button's),
// none when it could not be shown.
std::optional<std::size_t> answeredButton(HWND owner, const DialogOptions& dialog, HWND* shown = nullptr);

// Our questions offer what they ask about first and the way out after it
// (shell_texts.h, the page's confirm): whether the user chose the first.
inline bool agreed(HWND owner, const DialogOptions& question, HWND* shown = nullptr) {
    return answeredButton(owner, question, shown) == 0u;
}

}  // namespace shell::win32
