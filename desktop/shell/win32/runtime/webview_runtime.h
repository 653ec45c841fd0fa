#pragma once

// The web-view runtime, behind one seam so tests can stand in for it.

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell.h"

namespace shell::win32 {

struct WebViewRuntime {
    // Why the runtime cannot be reached at all (its loader library missing);
    // empty when it can.
    Error unavailable;
    // Version text of the installed runtime; empty when there is none.
    std::function<std::wstring()> installedVersion;
    // Starts creating the environment for the profile folder; the handler
    // is called on the calling thread.
    std::function<HRESULT(const std::wstring& profileFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
        createEnvironment;
};

// The runtime as the loader library beside the executable finds it; the
// functions report a missing library as a missing runtime.
WebViewRuntime loaderRuntime();

// The first runtime with everything the window's guarantees rest on: the
// page keeps its unsaved work when the user stays (its beforeunload answer
// heard from 115, the cancelled leave navigation from 121), requests for our
// origin from frames of other origins and workers filtered (122; its SDK's
// release notes name 122.0.2365.46), a download permission asked each time
// (112).
inline constexpr std::wstring_view minimumRuntimeVersion = L"122.0.2365.46";

// Compares dotted version texts number by number; a missing or unreadable
// part counts as 0.
bool versionAtLeast(std::wstring_view version, std::wstring_view minimum);

}  // namespace shell::win32
