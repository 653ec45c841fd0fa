#pragma once

// Message boxes: the shell's own dialogs and the backend's questions.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <optional>

#include "shell.h"

namespace shell::gtk {

// How a box was answered: which button (its index in the dialog's buttons;
// the cancel button's when closed with Escape or the window frame), and the
// answer in the shell's terms, the button's text.
struct DialogChoice {
    std::optional<std::size_t> button;  // none for a plain acknowledgement, or no such cancel button
    DialogAnswer answer;
};

// Our own questions (shell_texts.h) list the button that agrees first:
// "Odejít", "Zavřít", "Otevřít", "Povolit".
inline constexpr std::size_t agreeingButton = 0;
inline bool agreed(const DialogChoice& choice) { return choice.button == agreeingButton; }

// Shows a message dialog, modal to `owner` when given, and waits for the answer.
DialogChoice runMessageDialog(GtkWindow* owner, const DialogOptions& dialog);

// The dialog runMessageDialog shows, not shown yet, for a caller that adds
// to it. `field`, when given, goes below the message and has the focus;
// Enter in an entry answers with the default button.
GtkWidget* newMessageDialog(GtkWindow* owner, const DialogOptions& dialog, GtkWidget* field = nullptr);
// Runs a dialog newMessageDialog made for `dialog` and waits for the answer;
// the dialog goes before it returns (its "response" is the last moment to
// read what it holds).
DialogChoice runMessageDialog(GtkWidget* box, const DialogOptions& dialog);

// The same dialog without waiting (no loop of its own): `answered` runs with
// the answer. Nothing runs when the dialog goes with its owner, or is
// destroyed by the caller, unanswered. Returns the dialog.
GtkWidget* showMessageDialog(GtkWindow* owner, const DialogOptions& dialog,
                             std::function<void(const DialogChoice&)> answered);

}  // namespace shell::gtk
