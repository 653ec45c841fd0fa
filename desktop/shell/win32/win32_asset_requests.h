#pragma once

// Requests for the window's own origin, answered from the asset service.

#include <windows.h>

#include <WebView2.h>

#include <string_view>

#include "asset_service.h"
#include "shell.h"

namespace shell::win32 {

// The asset service's view of an address of the window's own origin.
Request assetRequest(std::wstring_view uri, std::wstring_view method);
// Answers one request the web view filtered for the window's own origin:
// from the asset service when `allowed`, else with 403.
[[nodiscard]] HRESULT answerAssetRequest(ICoreWebView2Environment* environment,
                                         ICoreWebView2WebResourceRequestedEventArgs* args, const AssetOptions& assets,
                                         bool allowed);

}  // namespace shell::win32
