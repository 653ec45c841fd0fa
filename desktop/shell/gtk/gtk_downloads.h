#pragma once

// Downloads are ours, not the web view's (see gtk_downloads.cpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace shell::gtk {

// The user's download folder: the XDG user-dirs setting, else ~/Downloads.
std::string downloadFolder();

// Takes over the downloads of `view`, one of the context's views, with a
// message bar for them at the end of `column`; the web view writes into work
// folders under `workRoot`, a folder of this user's alone. `route` names the
// view whose bar takes a download of `view`'s page (its own, or another
// window's); none cancels it. `userDownload` says whether the click or key
// that started a download may still start one. Everything of it goes with
// the window. `ended` runs whenever one of the bar's downloads has ended:
// failed, cancelled, or its file in the download folder.
void handleDownloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* column, const std::string& workRoot,
                     std::function<WebKitWebView*()> route, std::function<bool()> userDownload,
                     std::function<void()> ended);

// The downloads that `view`'s window would cancel if it closed now.
std::size_t runningDownloads(WebKitWebView* view);

}  // namespace shell::gtk
