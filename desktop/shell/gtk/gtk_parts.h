#pragma once

// Pieces of the GTK backend, each in a file of its own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell.h"

namespace shell::gtk {

// The window's own origin: a custom scheme with a host, so that relative
// URLs resolve onto it and allow lists match it.
inline constexpr const char* originScheme = "brikolt";
inline constexpr const char* originHost = "app";
inline constexpr const char* originUri = "brikolt://app/";
inline constexpr const char* originPattern = "brikolt://app/*";

// Answers one request of the web view for the custom scheme.
void answerAssetRequest(WebKitURISchemeRequest* request, const AssetOptions& assets);

// The native menu bar for `menu`, its shortcuts added to `window`; null when
// the menu shows no entry. The menu must outlive the widgets.
GtkWidget* buildMenuBar(const Menu& menu, GtkWindow* window);

// Shows a message dialog, modal to `owner` when given, and waits for the answer.
DialogAnswer runMessageDialog(GtkWindow* owner, const DialogOptions& dialog);

// Takes over the context's downloads, with a message bar for them at the
// end of `column`.
void handleDownloads(WebKitWebContext* context, GtkBox* column);

}  // namespace shell::gtk
