#pragma once

// The window's own pages, served to the web view on its custom scheme.

#include <webkit2/webkit2.h>

#include "shell.h"

namespace shell::gtk {

// Answers one request of the web view for the custom scheme.
void answerAssetRequest(WebKitURISchemeRequest* request, const AssetOptions& assets);

}  // namespace shell::gtk
