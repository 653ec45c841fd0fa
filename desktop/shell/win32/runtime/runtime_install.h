#pragma once

// The check for the web-view runtime before the window opens, and its
// installation with the user's consent.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "install_progress.h"
#include "shell.h"
#include "webview_runtime.h"

namespace shell::win32 {

struct InstallOptions {
    // Where the runtime's online installer comes from.
    std::string bootstrapperUrl;
    std::chrono::milliseconds downloadTimeout{120000};
    std::size_t maxDownload = 32u << 20;
    // Asks the user a question (no window exists yet).
    std::function<DialogAnswer(const DialogOptions&)> ask;
    // Refuses a downloaded file that is not signed by the runtime's publisher.
    std::function<Error(const std::wstring& file)> verify;
    std::chrono::milliseconds installTimeout{std::chrono::minutes(10)};
    // Shows the work's progress while it runs; runs it inline when empty.
    std::function<Error(const std::string& title, const InstallWork& work)> progress;
};

// The runtime's own online installer, the Windows dialogs and the
// publisher's signature check.
InstallOptions defaultInstallOptions();

// Checks the installed runtime and, with the user's consent, installs it.
// An error means the window cannot open.
[[nodiscard]] Error ensureRuntime(const WebViewRuntime& runtime, const InstallOptions& install,
                                  const std::string& title);

}  // namespace shell::win32
