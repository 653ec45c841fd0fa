#pragma once

// Message dialogs: a task dialog with the given labels.

#include <windows.h>

#include "shell.h"

namespace shell::win32 {

// Shows the dialog, modal to `owner` when given, and waits for the answer.
// `shown`, when given, holds the dialog's window while it is open: closing
// that answers as the cancel button does.
DialogAnswer runMessageDialog(HWND owner, const DialogOptions& dialog, HWND* shown = nullptr);

}  // namespace shell::win32
