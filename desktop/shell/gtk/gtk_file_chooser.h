#pragma once

// The file dialog of a page's file input.

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Opens the system's file dialog for `request` over the window of `view`,
// as WebKit's own would, with a Czech title: WebKit's is English.
void runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request);

}  // namespace shell::gtk
