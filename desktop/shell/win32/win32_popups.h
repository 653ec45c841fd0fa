#pragma once

// A pop-up: a window of our own for a page's request for a new window, and
// where it goes.

#include <windows.h>

#include <WebView2.h>

#include <string>

namespace shell::win32 {

class View;
class WindowSet;
struct ViewHost;

// The size the page asked for (its content, in CSS pixels, at `dpi`: the
// pop-up's own, else its opener's), else the main window's; over its
// opener, inside the opener's work area.
RECT popupFrame(HWND opener, HWND mainWindow, ICoreWebView2WindowFeatures* features, UINT dpi = 0);

// Opens a pop-up of `opener` for `args` in `windows`, on `environment`;
// anything that fails opens nothing.
void openPopup(WindowSet& windows, ViewHost& host, ICoreWebView2Environment* environment, View& opener,
               const std::wstring& title, ICoreWebView2NewWindowRequestedEventArgs* args,
               ICoreWebView2WindowFeatures* features);

}  // namespace shell::win32
