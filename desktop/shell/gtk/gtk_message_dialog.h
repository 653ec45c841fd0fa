#pragma once

// Message boxes: the shell's own dialogs and the backend's questions.

#include <gtk/gtk.h>

#include <functional>

#include "shell.h"

namespace shell::gtk {

// Shows a message dialog, modal to `owner` when given, and waits for the answer.
DialogAnswer runMessageDialog(GtkWindow* owner, const DialogOptions& dialog);

// The same dialog without waiting (no loop of its own): `answered` runs with
// the answer. Nothing runs when the dialog goes with its owner, or is
// destroyed by the caller, unanswered. Returns the dialog.
GtkWidget* showMessageDialog(GtkWindow* owner, const DialogOptions& dialog,
                             std::function<void(const DialogAnswer&)> answered);

}  // namespace shell::gtk
