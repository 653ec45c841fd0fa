#pragma once

// The Win32 + WebView2 backend's window, for the shell's run and for tests.

#include "shell.h"
#include "webview_runtime.h"
#include "win32_desktop.h"
#include "win32_load_failure_notice.h"
#include "win32_session_end.h"

namespace shell::win32 {

// Opens the window on the given runtime and runs it until it is closed;
// links to other applications go to `desktop`, failed pages are retried on
// `retry` (whose timer also shows a pop-up that nothing else shows), the
// desktop session's end is held with `hold`.
[[nodiscard]] Error runWindow(const Options& options, const WebViewRuntime& runtime,
                              const Desktop& desktop = systemDesktop(),
                              const RetrySignals& retry = systemRetrySignals(),
                              const SessionHold& hold = systemSessionHold());

}  // namespace shell::win32
