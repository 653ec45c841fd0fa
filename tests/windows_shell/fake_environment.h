#pragma once

// The runtime's own window in ours, the controller of a web view and the
// environment that makes them.

#include "fake_webview_page.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The runtime's own window inside ours, where the page's focus and keys are.
class BrowserWindow {
public:
    explicit BrowserWindow(HWND parent, std::function<void()> destroyed) : destroyed_(std::move(destroyed)) {
        window_ =
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowserWindow::procedure)));
    }
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;
    ~BrowserWindow() {
        if (!window_) return;
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    }
    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<BrowserWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const WNDPROC previous = self->previous_;
        if (message == WM_DESTROY) {
            self->window_ = nullptr;
            if (self->destroyed_) self->destroyed_();
        }
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
    std::function<void()> destroyed_;
};

class Controller final : public Fake<StubICoreWebView2Controller2> {
public:
    explicit Controller(ComPtr<WebView> webView)
        : Fake({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), view(std::move(webView)) {}
    ComPtr<WebView> view;
    RECT bounds{};
    BOOL visible = FALSE;
    bool closed = false;
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    Registered<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKey;
    std::shared_ptr<BrowserWindow> browser;
    HWND parent = nullptr;
    // Whether the web view draws and takes clicks. One made while its window
    // was hidden draws only once told again, with the window shown, that it
    // is visible (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4763,
    // the way round in https://github.com/MicrosoftEdge/WebView2Feedback/issues/1077);
    // hidden, it draws nothing, and the page reads document.hidden
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#put_isvisible).
    bool drawing = false;
    // The bounds were set since it began drawing.
    bool boundsWhileDrawing = false;

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        if (closed) return closedResult;
        view->AddRef();
        *out = view.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        if (closed) return closedResult;
        bounds = value;
        boundsWhileDrawing = drawing;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        if (closed) return closedResult;
        visible = value;
        drawing = value && parent && IsWindowVisible(parent);
        if (!drawing) boundsWhileDrawing = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        if (closed) return closedResult;
        background = value;
        return S_OK;
    }
    // Synchronous, and without asking the page (no beforeunload).
    HRESULT STDMETHODCALLTYPE Close() override {
        if (closed) return closedResult;
        closed = true;
        acceleratorKey = {};
        moveFocusRequested = {};
        view->close();
        return S_OK;
    }
    // The focus goes into the runtime's own window, a child of ours.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (closed) return closedResult;
        focusMoves.push_back(reason);
        if (browser && browser->handle()) SetFocus(browser->handle());
        return S_OK;
    }
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focusMoves;
    Registered<ICoreWebView2MoveFocusRequestedEventHandler> moveFocusRequested;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        if (closed) return closedResult;
        moveFocusRequested.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
        if (closed) return closedResult;
        moveFocusRequested.remove(token);
        return S_OK;
    }
    // Tab past the page's last element (NEXT) or Shift+Tab past its first
    // (PREVIOUS). Left unhandled, the runtime moves the focus to the next tab
    // stop of the app, or keeps it cycling in the page; true when handled
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs).
    bool tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        if (closed || !moveFocusRequested.handler) return false;
        const auto args = make<MoveFocusRequestedArgs>(reason);
        const auto handler = moveFocusRequested.handler;
        handler->Invoke(this, args.get());
        return args->handled != FALSE;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return closed ? closedResult : S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* token) override {
        if (closed) return closedResult;
        acceleratorKey.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        if (closed) return closedResult;
        acceleratorKey.remove(token);
        return S_OK;
    }

    // A key pressed while the page has the focus, held for `repeats`
    // auto-repeats, then released. The event comes for keys with Ctrl or Alt
    // held and for keys that type no character; with Alt held (and for F10)
    // as system keys; repeats with WasKeyDown set
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs,
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#add_acceleratorkeypressed).
    // True when the shell took the first press; every key-down's Handled,
    // repeats included, is kept in `downsHandled` (a repeat left unhandled
    // reaches the page).
    std::vector<BOOL> downsHandled;
    bool press(UINT key, bool ctrl, bool shift = false, bool alt = false, int repeats = 0) {
        if (closed || !acceleratorKey.handler) return false;
        view->click();
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_MENU] = alt || key == VK_MENU ? 0x80 : 0;
        SetKeyboardState(state);
        const bool system = alt || key == VK_MENU || key == VK_F10;
        const bool types = !ctrl && !alt && MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0;
        bool handled = false;
        if (!types) {
            const auto down =
                system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
            for (int i = 0; i <= repeats && acceleratorKey.handler; ++i) {
                const auto args = make<AcceleratorKeyArgs>(key, down, i > 0);
                const auto handler = acceleratorKey.handler;
                handler->Invoke(this, args.get());
                if (i == 0) handled = args->handled;
                downsHandled.push_back(args->handled);
            }
            state[VK_CONTROL] = state[VK_SHIFT] = 0;
            if (key == VK_MENU) state[VK_MENU] = 0;
            SetKeyboardState(state);
            const auto up = system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            if (const auto handler = acceleratorKey.handler) {
                const auto args = make<AcceleratorKeyArgs>(key, up, true);
                handler->Invoke(this, args.get());
            }
        }
        state[VK_CONTROL] = state[VK_SHIFT] = state[VK_MENU] = 0;
        SetKeyboardState(state);
        return handled;
    }

    // One half of a press, for a key held while something else happens
    // (Alt+Tab: Alt goes down here and comes up wherever the focus is by
    // then). Raised by the same rule as press(), the key state kept between
    // the halves; true when the shell took it.
    bool keyDown(UINT key) { return keyHalf(key, true); }
    bool keyUp(UINT key) { return keyHalf(key, false); }
    bool keyHalf(UINT key, bool down) {
        if (closed || !acceleratorKey.handler) return false;
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[key & 0xFF] = down ? 0x80 : 0;
        SetKeyboardState(state);
        const bool system = state[VK_MENU] != 0 || key == VK_MENU || key == VK_F10;
        const bool types = state[VK_CONTROL] == 0 && state[VK_MENU] == 0 && MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0;
        if (types) return false;
        const auto kind =
            down ? (system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)
                 : (system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
        const auto args = make<AcceleratorKeyArgs>(key, kind, !down);
        const auto handler = acceleratorKey.handler;
        handler->Invoke(this, args.get());
        return args->handled != FALSE;
    }

    // A real key message typed into the browser's window, raised by the
    // same rule as press(); the key state is the thread's own. True when
    // the shell took it.
    bool keyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        if (closed || !acceleratorKey.handler || message == WM_CHAR || message == WM_SYSCHAR) return false;
        const auto key = static_cast<UINT>(wParam);
        const bool alt = GetKeyState(VK_MENU) < 0;
        if (GetKeyState(VK_CONTROL) >= 0 && !alt && MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0) return false;
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        if (message == WM_KEYUP) kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        if (message == WM_SYSKEYDOWN) kind = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        if (message == WM_SYSKEYUP) kind = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
        const bool released = message == WM_KEYUP || message == WM_SYSKEYUP;
        const auto args = make<AcceleratorKeyArgs>(key, kind, released || (lParam & (1L << 30)) != 0);
        const auto handler = acceleratorKey.handler;
        handler->Invoke(this, args.get());
        return args->handled != FALSE;
    }
};

class Environment final : public Fake<StubICoreWebView2Environment> {
public:
    Environment(Profile profile, Poster poster)
        : Fake({IID_ICoreWebView2Environment}),
          view(make<WebView>(profile, poster)),
          controller(make<Controller>(view)),
          profile_(profile),
          post_(std::move(poster)) {
        view->environment = this;
    }
    // Web views created so far for the main window; a new one follows a dead one.
    int created = 0;
    ComPtr<WebView> view;
    ComPtr<Controller> controller;
    HWND parent = nullptr;
    // Every further web view, each for a window of its own: the pop-ups.
    std::vector<ComPtr<Controller>> popUps;
    std::vector<HWND> popUpParents;
    // What the creation reports when it gets that far.
    HRESULT controllerResult = S_OK;

    // Completes later, from the loop; with E_ABORT inside DestroyWindow when
    // the parent goes first
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2environment#createcorewebview2controller).
    // Called as the creation starts, for tests that act meanwhile.
    std::function<void()> onCreateController;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        if (!IsWindow(parentWindow)) return E_INVALIDARG;
        ComPtr<Controller> made;
        if (created == 0 || view->closed) {
            parent = parentWindow;
            if (view->closed) {
                view = make<WebView>(profile_, post_);
                view->environment = this;
                controller = make<Controller>(view);
            }
            ++created;
            made = controller;
        } else {
            auto popUp = make<WebView>(profile_, post_);
            popUp->environment = this;
            made = make<Controller>(popUp);
            popUps.push_back(made);
            popUpParents.push_back(parentWindow);
        }
        if (onCreateController) onCreateController();
        auto pending = std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done));
        made->parent = parentWindow;
        made->browser = std::make_shared<BrowserWindow>(parentWindow, [pending] {
            if (const auto handler = std::exchange(*pending, {})) handler->Invoke(E_ABORT, nullptr);
        });
        post_([this, self = ComPtr<Environment>::share(this), pending, made] {
            const auto handler = std::exchange(*pending, {});
            if (!handler) return;
            handler->Invoke(controllerResult, SUCCEEDED(controllerResult) ? made.get() : nullptr);
        });
        return S_OK;
    }
    // Raised when a newer runtime has been installed while this one runs; it
    // takes a new environment once every web view of the profile has gone
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2environment.newbrowserversionavailable).
    Registered<ICoreWebView2NewBrowserVersionAvailableEventHandler> newVersion;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                             EventRegistrationToken* token) override {
        newVersion.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
        newVersion.remove(token);
        return S_OK;
    }
    // A runtime update finished installing; false when nobody listened.
    bool newVersionInstalled() {
        const auto handler = newVersion.handler;
        if (!handler) return false;
        handler->Invoke(this, nullptr);
        return true;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        *out = new ResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
        return S_OK;
    }

private:
    Profile profile_;
    Poster post_;
};

#pragma GCC diagnostic pop

}  // namespace fakes
