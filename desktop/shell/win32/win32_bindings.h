#pragma once

// The page bindings: offered to the window's own top-level pages by a
// script, their calls relayed as web messages and answered here.

#include <WebView2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell.h"
#include "webview_handlers.h"

namespace shell::win32 {

// The script that offers `records` to the window's own pages.
std::wstring bindingsScript(const std::vector<BoundRecord>& records);
// What the start page asks of the shell beyond the bindings: a failed probe
// of a server, answered with a message of loader_network.h.
using ProbeFailed = std::function<void(const std::string& server, std::function<void(std::string message)> reply)>;

// Answers the calls of our own pages in `webView`; any other page gets nothing.
[[nodiscard]] EventSubscription answerBindings(ICoreWebView2* webView, const std::vector<BoundRecord>& records,
                                               ProbeFailed probeFailed = {});

}  // namespace shell::win32
