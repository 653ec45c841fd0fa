#pragma once

// A page's alert, confirm and prompt, asked with our own dialogs.

#include <windows.h>

#include <WebView2.h>

#include <string>

namespace shell::win32 {

// Answers a page's alert, confirm and prompt with our dialogs, in Czech,
// from the window's loop (never inside the event's handler); false when it is
// the page's beforeunload, which is the window's to ask.
bool answerScriptDialog(HWND owner, const std::string& title, ICoreWebView2ScriptDialogOpeningEventArgs* args);

}  // namespace shell::win32
