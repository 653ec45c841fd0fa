#pragma once

// A page's pop-up: its web view, and where its window goes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_handles.h"
#include "shell.h"

namespace shell::gtk {

// A web view for a pop-up of `opener`'s page, related to it: the same web
// process, settings and page scripts, and window.opener kept unless the
// page asked for noopener.
GObjectPtr<WebKitWebView> newPopupView(WebKitWebView* opener);

// Puts `popup`, the window of `page`, over `opener` (null when it has gone)
// at the size the page asked for, else `fallback` (the main window's size),
// inside the work area. Once WebKit knows the page's window features.
void placePopup(GtkWindow* popup, WebKitWebView* page, GtkWindow* opener, Size fallback);

}  // namespace shell::gtk
