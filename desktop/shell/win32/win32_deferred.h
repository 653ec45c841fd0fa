#pragma once

// An event's args kept past its handler, with their deferral: the runtime
// waits for the answer until the deferral completes. Modal UI must not run
// inside a handler, which would then stay on the stack for as long as the
// user takes (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/threading-model#reentrancy).
// Completes when let go, so a page is never left waiting.

#include <windows.h>

#include <WebView2.h>

#include <utility>

#include "com_handles.h"

namespace shell::win32 {

template <typename Args>
class Deferred {
public:
    explicit Deferred(Args* args) : args_(ComPtr<Args>::share(args)) {
        // Without a deferral the runtime has read the answer as the handler returned.
        if (FAILED(args->GetDeferral(deferral_.put()))) deferral_.reset();
    }
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    ~Deferred() { complete(); }

    Args* get() const { return args_.get(); }
    Args* operator->() const { return args_.get(); }
    // Hands the answer set on the args to the runtime.
    void complete() {
        if (const auto deferral = std::exchange(deferral_, {})) deferral->Complete();
    }

private:
    ComPtr<Args> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
};

}  // namespace shell::win32
