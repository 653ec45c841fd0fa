// Windows asks every top-level window whether the session may end
// (WM_QUERYENDSESSION) and then tells it whether it does (WM_ENDSESSION).
// A program with work to lose answers FALSE and names why with
// ShutdownBlockReasonCreate; Windows shows the reason to the user, who may
// end the session anyway or cancel
// (https://learn.microsoft.com/en-us/windows/win32/shutdown/shutdown-changes-for-windows-vista,
// https://learn.microsoft.com/en-us/windows/win32/shutdown/wm-queryendsession,
// https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-shutdownblockreasoncreate).
// The answer is due before the handler returns, and the pages answer
// through the loop: it runs nested here, for a bounded time.

#include "win32_session_end.h"

#include <memory>

#include "leave_query.h"
#include "webview_handlers.h"
#include "win32_text.h"
#include "win32_view.h"

namespace shell::win32 {

SessionHold systemSessionHold() {
    return {
        .create = [](HWND window,
                     const std::wstring& reason) { return ShutdownBlockReasonCreate(window, reason.c_str()) != FALSE; },
        .destroy = [](HWND window) { ShutdownBlockReasonDestroy(window); },
    };
}

bool anyUnsaved(const std::vector<View*>& views, std::chrono::milliseconds limit) {
    struct Tally {
        int waiting = 0;
        bool unsaved = false;
    };
    const auto tally = std::make_shared<Tally>();
    const std::wstring script = widen(leaveQueryScript);
    for (View* view : views) {
        if (!view->window() || view->closing() || !view->webView() || !view->hasPage()) continue;
        ++tally->waiting;
        const HRESULT started = view->webView()->ExecuteScript(
            script.c_str(),
            makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>([tally](HRESULT done, LPCWSTR json) {
                // The script's value as JSON: a page whose script failed has nothing to keep.
                if (SUCCEEDED(done) && json && std::wstring_view(json) == L"true") tally->unsaved = true;
                --tally->waiting;
                return S_OK;
            }).get());
        if (FAILED(started)) --tally->waiting;
    }
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    while (tally->waiting > 0 && !tally->unsaved) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(until - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // For the window's own loop, which ends with it.
                PostQuitMessage(static_cast<int>(message.wParam));
                return tally->unsaved;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return tally->unsaved;
}

}  // namespace shell::win32
