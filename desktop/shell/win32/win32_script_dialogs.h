#pragma once

// A page's alert, confirm and prompt, asked with our own dialogs.

#include <windows.h>

#include <WebView2.h>

#include <string_view>

namespace shell::win32 {

// Answers a page's alert, confirm and prompt with our dialogs, in Czech,
// from the window's loop (never inside the event's handler); false when it is
// the page's beforeunload, which is the window's to ask. `topPage` is the
// address the window shows, `acted` whether the user acted in the page just
// now (script_dialog.h decides with them whether the dialog shows).
bool answerScriptDialog(HWND owner, std::wstring_view topPage, bool acted,
                        ICoreWebView2ScriptDialogOpeningEventArgs* args);

}  // namespace shell::win32
