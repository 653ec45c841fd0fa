#include "win32_popups.h"

#include <memory>

#include "new_window.h"
#include "webview_handlers.h"
#include "win32_deferred.h"
#include "win32_view.h"
#include "win32_window_set.h"

namespace shell::win32 {
namespace {

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The address of the frame whose script or link asked for the window, as it
// was then
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3#get_originalsourceframeinfo);
// empty from a runtime that does not tell.
std::wstring requestingFrame(ICoreWebView2NewWindowRequestedEventArgs* args) {
    const auto withFrame =
        ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args).as<ICoreWebView2NewWindowRequestedEventArgs3>(
            IID_ICoreWebView2NewWindowRequestedEventArgs3);
    ComPtr<ICoreWebView2FrameInfo> frame;
    CoTaskString source;
    if (!withFrame || FAILED(withFrame->get_OriginalSourceFrameInfo(frame.put())) || !frame ||
        FAILED(frame->get_Source(source.put())))
        return {};
    return std::wstring(source.view());
}

}  // namespace

RECT popupFrame(HWND opener, HWND mainWindow, ICoreWebView2WindowFeatures* features, UINT dpi) {
    RECT openerFrame{}, mainFrame{};
    GetWindowRect(opener, &openerFrame);
    GetWindowRect(mainWindow, &mainFrame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST), &monitor);
    if (dpi == 0) dpi = GetDpiForWindow(opener);
    RequestedGeometry asked;
    BOOL hasSize = FALSE;
    UINT32 width = 0, height = 0;
    if (features && SUCCEEDED(features->get_HasSize(&hasSize)) && hasSize && SUCCEEDED(features->get_Width(&width)) &&
        SUCCEEDED(features->get_Height(&height))) {
        RECT frame{0, 0, MulDiv(static_cast<int>(width), static_cast<int>(dpi), 96),
                   MulDiv(static_cast<int>(height), static_cast<int>(dpi), 96)};
        AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        asked.width = frame.right - frame.left;
        asked.height = frame.bottom - frame.top;
    }
    const Size fallback{mainFrame.right - mainFrame.left, mainFrame.bottom - mainFrame.top};
    const Rect placed = placeNewWindow(asked, fallback, rectOf(openerFrame), rectOf(monitor.rcWork));
    return {placed.x, placed.y, placed.x + placed.width, placed.y + placed.height};
}

// Our own window for the request, on the opener's environment, so on its
// profile and session, with the opener kept. The order is the runtime's:
// a deferral first (the opener's scripts wait until it completes), the new
// web view's settings and handlers, then NewWindow, then our origin's
// request filter, then Handled, then the deferral completes. The filter
// comes after NewWindow, which replaces the web view's content, and before
// the deferral completes, as the first navigation starts then
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#put_newwindow,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_newwindowrequested).
void openPopup(WindowSet& windows, ViewHost& host, ICoreWebView2Environment* environment, View& opener,
               const std::wstring& title, ICoreWebView2NewWindowRequestedEventArgs* args,
               ICoreWebView2WindowFeatures* features) {
    const auto held = std::make_shared<Deferred<ICoreWebView2NewWindowRequestedEventArgs>>(args);
    const auto refuse = [held] {
        (*held)->put_Handled(TRUE);
        held->complete();
    };
    if (!environment) return refuse();
    const HWND mainWindow = windows.main() ? windows.main()->window() : nullptr;
    View& view = windows.open(host, ViewRole::Popup, opener.id());
    view.openedFrom(opener, requestingFrame(args));
    if (!view.createWindow(title, popupFrame(opener.window(), mainWindow, features), nullptr).empty()) return refuse();
    // Sized by its own DPI, where it landed, which may not be its opener's.
    if (const UINT dpi = GetDpiForWindow(view.window()); dpi != GetDpiForWindow(opener.window())) {
        const RECT frame = popupFrame(opener.window(), mainWindow, features, dpi);
        SetWindowPos(view.window(), nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    BOOL sized = FALSE;
    if (features && SUCCEEDED(features->get_HasSize(&sized)) && sized) view.keepContentSize();
    const auto done = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&windows, held, refuse, id = view.id(), shared = ComPtr<ICoreWebView2Environment>::share(environment)](
            HRESULT result, ICoreWebView2Controller* controller) {
            View* made = windows.find(id);
            if (FAILED(result) || !controller || !made || made->closing()) {
                if (controller) controller->Close();
                refuse();
                if (made) made->closeNow();
                return S_OK;
            }
            if (FAILED(made->attach(controller)) || FAILED((*held)->put_NewWindow(made->webView()))) {
                refuse();
                made->closeNow();
                return S_OK;
            }
            // A pop-up whose requests cannot be watched gets no answers of our
            // origin; the page it was opened for loads all the same.
            static_cast<void>(made->watchRequests(shared.get()));
            CoTaskString uri;
            (*held)->get_Uri(uri.put());
            made->awaitFirstContent(uri.view());
            (*held)->put_Handled(TRUE);
            held->complete();
            return S_OK;
        });
    if (FAILED(environment->CreateCoreWebView2Controller(view.window(), done.get()))) {
        refuse();
        view.closeNow();
    }
}

}  // namespace shell::win32
