// The Win32 + WebView2 backend: the web view's environment, the menu, the
// main window and the pop-ups its pages open, and the operations. Each
// window's behaviour lives in its view (win32_view.h).

#include <windows.h>

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend.h"
#include "bindings.h"
#include "new_window.h"
#include "win32_parts.h"
#include "win32_view.h"

namespace shell {
namespace win32 {
namespace {

constexpr UINT runQueuedMessage = WM_APP + 1;

// Offers the bindings to the window's own top-level pages only, and relays
// their calls as web messages. Every other page gets nothing; the native
// side checks the sender's origin all the same.
std::wstring pageScript(const std::vector<BoundRecord>& records) {
    std::string script = "(() => {\n  if (window !== window.top || location.origin !== ";
    script += nlohmann::json(narrow(originUri.substr(0, originUri.size() - 1))).dump();
    script += R"() return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  document.addEventListener("bridge:call", (event) => webview.postMessage(event.detail));
  webview.addEventListener("message", (event) => {
    document.dispatchEvent(new CustomEvent("bridge:reply", { detail: event.data }));
  });
)";
    script += bindingScript(records);
    script += "})();\n";
    return widen(script);
}

std::string hresultText(HRESULT hr) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(hr));
    return hex;
}

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The runtime does not say whether a link or a script asked for the window
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1274). A request
// whose features ask for a size or a place, or for no toolbar or menu bar,
// is taken for a script's pop-up (window.open with features); every other
// one, a link with a target or a bare window.open(url) among them, for a link.
bool looksLikeLink(ICoreWebView2WindowFeatures* features) {
    if (!features) return true;
    BOOL position = FALSE, size = FALSE, toolbar = TRUE, menuBar = TRUE;
    features->get_HasPosition(&position);
    features->get_HasSize(&size);
    features->get_ShouldDisplayToolbar(&toolbar);
    features->get_ShouldDisplayMenuBar(&menuBar);
    return !position && !size && toolbar && menuBar;
}

class Win32Backend final : public Backend {
public:
    Win32Backend(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop,
                 const RetrySignals& retry)
        : options_(options),
          runtime_(runtime),
          desktop_(desktop),
          menu_(options.menu),
          context_{*this},
          host_{.options = options_,
                .desktop = desktop_,
                .menu = menu_,
                .retry = retry,
                .later = [this](std::function<void()> work) { later(std::move(work)); },
                .command = [this](View& view, UINT command) { onCommand(view, command); },
                .newWindow = [this](View& view,
                                    ICoreWebView2NewWindowRequestedEventArgs* args) { onNewWindow(view, args); },
                .browserGone = [this](View& view, bool again) { onBrowserGone(view, again); },
                .startPage = [this](View&) { navigateFirst(); },
                .downloadForOpener = [this](View& view) { openerOf(view).showDownloads(); },
                .closeAsked = [this](View& view) { onCloseAsked(view); },
                .activated = [this](View& view) { active_ = view.id(); },
                .gone = [this](View& view) { onGone(view); }} {}

    Error open();
    Error runLoop();

    // The window the command came from, else the one last active.
    void reload() override {
        onWindowThread([this] {
            if (View* view = focused()) view->reload();
        });
    }

    void toggleMaximise() override {
        onWindowThread([this] {
            if (View* view = focused()) view->toggleMaximise();
        });
    }

    void openURL(std::string url) override {
        const std::wstring target = widen(url);
        onWindowThread([&target] { openInBrowser(target); });
    }

    DialogAnswer messageDialog(const DialogOptions& dialog) override {
        // Nobody is left to answer once the window's loop has ended.
        if (!isRunning()) return {{}, "window closed"};
        return onWindowThread([&]() -> DialogAnswer {
            View* view = focused();
            if (!view) return {{}, "window closed"};
            return runMessageDialog(view->dialogOwner(), dialog);
        });
    }

private:
    bool isRunning() {
        const std::lock_guard lock(queueMutex_);
        return running_;
    }

    // Runs `work` on the window's thread and waits for it; the windows and
    // the web views belong to that thread.
    template <typename Work>
    auto onWindowThread(Work work) -> decltype(work()) {
        using Result = decltype(work());
        if (GetCurrentThreadId() == threadId_) return work();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> done = task->get_future();
        {
            const std::lock_guard lock(queueMutex_);
            if (!running_) return Result();
            queue_.emplace_back([task] { (*task)(); });
        }
        PostMessageW(queueTarget_, runQueuedMessage, 0, 0);
        return done.get();
    }

    // Runs `work` on the window's thread once the current event has been
    // handled.
    void later(std::function<void()> work) {
        {
            const std::lock_guard lock(queueMutex_);
            if (!running_) return;
            queue_.push_back(std::move(work));
        }
        PostMessageW(queueTarget_, runQueuedMessage, 0, 0);
    }

    static LRESULT CALLBACK queueProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != runQueuedMessage || !backend) return DefWindowProcW(window, message, wParam, lParam);
        backend->runQueued();
        return 0;
    }

    void runQueued() {
        std::deque<std::function<void()>> batch;
        {
            const std::lock_guard lock(queueMutex_);
            batch.swap(queue_);
        }
        for (auto& task : batch) task();
    }

    View* find(int id) const {
        for (const auto& view : views_) {
            if (view->id() == id && view->window()) return view.get();
        }
        return nullptr;
    }
    View* focused() const {
        if (View* view = find(commandView_)) return view;
        if (View* view = find(active_)) return view;
        return main_ && main_->window() ? main_ : nullptr;
    }
    View& openerOf(const View& view) const {
        View* opener = find(view.opener());
        return opener ? *opener : *main_;
    }

    void placeMain();
    void fail(const std::string& what, HRESULT hr);
    void startWebView();
    HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
    void navigateFirst();
    void onCommand(View& view, UINT command);
    void onNewWindow(View& opener, ICoreWebView2NewWindowRequestedEventArgs* args);
    void openPopUp(View& opener, ICoreWebView2NewWindowRequestedEventArgs* args, ICoreWebView2WindowFeatures* features);
    RECT popUpFrame(const View& opener, ICoreWebView2WindowFeatures* features) const;
    void onBrowserGone(View& view, bool again);
    void onCloseAsked(View& view);
    void closeNext();
    void onGone(View& view);

    const Options& options_;
    const WebViewRuntime runtime_;
    const Desktop desktop_;
    MenuBar menu_;
    Context context_;
    ViewHost host_;
    DWORD threadId_ = GetCurrentThreadId();
    ComPtr<ICoreWebView2Environment> environment_;
    // Every view made so far; one whose window has gone stays, inert, so
    // that work queued for it finds it still there.
    std::vector<std::unique_ptr<View>> views_;
    View* main_ = nullptr;
    int nextId_ = 1;
    int active_ = 0;
    // The view whose menu command is running.
    int commandView_ = 0;
    // The main window was asked to close: the pop-ups go first.
    bool closingAll_ = false;
    bool started_ = false;
    Error failure_;

    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    // The window that wakes the loop for queued calls.
    HWND queueTarget_ = nullptr;
};

// The initial size is in device-independent pixels for the whole window,
// scaled by the monitor's DPI, centred in that monitor's work area and
// fitted into it.
void Win32Backend::placeMain() {
    const HWND window = main_->window();
    const UINT dpi = GetDpiForWindow(window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT frame =
        placeInWorkArea(monitor.rcWork, {MulDiv(options_.size.width, dpi, 96), MulDiv(options_.size.height, dpi, 96)});
    SetWindowPos(window, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Error Win32Backend::open() {
    views_.push_back(std::make_unique<View>(host_, ViewRole::Main, nextId_++));
    main_ = views_.back().get();
    if (Error err = main_->createWindow(widen(options_.title), RECT{}, menu_.attach()); !err.empty()) return err;
    placeMain();
    // A window of the thread's own for queued work, which every loop on the
    // thread (a dialog's too) dispatches.
    const HWND queue = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!queue) return "nelze vytvořit okno (" + std::to_string(GetLastError()) + ")";
    SetWindowLongPtrW(queue, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(queue, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Backend::queueProcedure));
    {
        // Calls from other threads queue up from here on; the loop answers them.
        const std::lock_guard lock(queueMutex_);
        queueTarget_ = queue;
        running_ = true;
    }
    startWebView();
    return {};
}

// The web view could not start: the run ends with the reason, rather than
// leaving a hidden window behind.
void Win32Backend::fail(const std::string& what, HRESULT hr) {
    // Closing the window while the web view is being created aborts the
    // creation from inside DestroyWindow: the user's close, not an error,
    // and the window is already on its way.
    if (main_->closing() && hr == E_ABORT) return;
    if (failure_.empty()) failure_ = what + " (" + hresultText(hr) + ")";
    if (main_->window() && !main_->closing()) main_->closeNow();
}

void Win32Backend::startWebView() {
    const auto environmentDone = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) { return onEnvironment(result, environment); });
    const HRESULT started = runtime_.createEnvironment
                                ? runtime_.createEnvironment(options_.profile.data.wstring(), environmentDone.get())
                                : E_NOTIMPL;
    // The loop then ends at once with the reason.
    if (FAILED(started)) fail("WebView2 nelze spustit", started);
}

HRESULT Win32Backend::onEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        fail("WebView2 nelze spustit", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    if (!main_->window()) return S_OK;
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    const auto controllerDone = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT done, ICoreWebView2Controller* controller) { return onController(done, controller); });
    if (const HRESULT hr = environment_->CreateCoreWebView2Controller(main_->window(), controllerDone.get());
        FAILED(hr)) {
        fail("WebView2 nelze vytvořit", hr);
    }
    return S_OK;
}

HRESULT Win32Backend::onController(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail("WebView2 nelze vytvořit", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    if (!main_->window() || main_->closing()) {
        controller->Close();
        return S_OK;
    }
    if (FAILED(main_->attach(controller)) || FAILED(main_->watchRequests(environment_.get()))) {
        fail("WebView2 nelze vytvořit", E_NOINTERFACE);
        return S_OK;
    }
    // Bindings answer our own pages in the main window.
    EventRegistrationToken token{};
    main_->webView()->add_WebMessageReceived(
        makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                // Any page can post a message; only our own get an answer.
                CoTaskString source;
                if (FAILED(args->get_Source(source.put())) || !isOwnOrigin(source.view())) return S_OK;
                CoTaskString text;
                if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
                const std::string message = narrow(text.view());
                const nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
                nlohmann::json reply = {{"id", call.is_object() && call.contains("id") ? call["id"] : nullptr}};
                const BindingResult bound = callBound(options_.bind, message);
                if (bound.err.empty())
                    reply["value"] = bound.value;
                else
                    reply["error"] = bound.err;
                // The page may have gone meanwhile; the answer is for ours only.
                CoTaskString now;
                if (FAILED(sender->get_Source(now.put())) || !isOwnOrigin(now.view())) return S_OK;
                const std::wstring answer = widen(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                sender->PostWebMessageAsString(answer.c_str());
                return S_OK;
            })
            .get(),
        &token);

    // The first page needs the bindings' script, which is sure to run in it
    // only once its addition has been reported.
    const std::wstring script = pageScript(options_.bind);
    const HRESULT added = main_->webView()->AddScriptToExecuteOnDocumentCreated(
        script.c_str(), makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [this](HRESULT done, LPCWSTR) {
                                if (FAILED(done)) {
                                    fail("WebView2 nelze vytvořit", done);
                                } else if (main_->webView() && !main_->closing()) {
                                    navigateFirst();
                                }
                                return S_OK;
                            })
                            .get());
    if (FAILED(added)) fail("WebView2 nelze vytvořit", added);
    return S_OK;
}

void Win32Backend::navigateFirst() {
    if (!main_->webView()) return;
    main_->expectOwnPage();
    const std::wstring first(originUri);
    main_->webView()->Navigate(first.c_str());
    // Once the loader page is on its way, the program's hook runs on a
    // thread of its own.
    if (!started_ && options_.onStartup) {
        started_ = true;
        std::thread([hook = options_.onStartup, context = &context_] { hook(context); }).detach();
    }
}

void Win32Backend::onCommand(View& view, UINT command) {
    const MenuItem* item = menu_.item(command);
    if (!item || !item->click) return;
    commandView_ = view.id();
    item->click(*item);
    commandView_ = 0;
}

// The browser's process took every web view with it. The main window's is
// made anew, once in a while; a pop-up cannot be given back to its opener
// and closes.
void Win32Backend::onBrowserGone(View& view, bool again) {
    if (&view != main_) {
        view.closeNow();
        return;
    }
    environment_.reset();
    if (again) {
        fail("WebView2 se opakovaně ukončil", E_FAIL);
        return;
    }
    startWebView();
}

void Win32Backend::onCloseAsked(View& view) {
    if (&view != main_) {
        view.requestClose();
        return;
    }
    closingAll_ = true;
    closeNext();
}

// Closing the main window ends the program: each pop-up's page is asked
// first, one at a time, then the main window's; "Zůstat" anywhere keeps
// every window that is still open.
void Win32Backend::closeNext() {
    if (!closingAll_) return;
    for (const auto& view : views_) {
        if (view.get() == main_ || !view->window() || view->closing()) continue;
        view->requestClose([this](bool gone) {
            if (gone)
                later([this] { closeNext(); });
            else
                closingAll_ = false;
        });
        return;
    }
    main_->requestClose([this](bool gone) { closingAll_ = gone && closingAll_; });
}

void Win32Backend::onGone(View& view) {
    if (&view != main_) return;
    // The program ends with its main window; pop-ups left go with it.
    for (const auto& other : views_) {
        if (other.get() != main_) other->closeNow();
    }
    PostQuitMessage(0);
}

// A page's request for a new window, decided by the shell's rule. The
// runtime's own pop-up blocker is off in a web view, and IsUserInitiated is
// how to tell a click from a page's script
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs).
// One window per user action, counted by the view (win32_view_actions.cpp)
// rather than left to whether the runtime uses up the page's activation,
// which its documentation does not say. Handled with no new window opens
// nothing;
// without it the runtime would open a window of its own that we cannot
// govern.
void Win32Backend::onNewWindow(View& opener, ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoTaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) {
        args->put_Handled(TRUE);
        return;
    }
    ComPtr<ICoreWebView2WindowFeatures> features;
    if (FAILED(args->get_WindowFeatures(features.put()))) features.reset();
    const std::string address = narrow(uri.view());
    const bool user = startedByUser(args);
    const NewWindowRequest request{.uri = address, .userGesture = user, .fromLink = looksLikeLink(features.get())};
    switch (newWindowAction(request, options_.service)) {
        case NewWindowAction::Open:
            if (!opener.takeEffect(Effect::Window, user)) {
                args->put_Handled(TRUE);
                return;
            }
            openPopUp(opener, args, features.get());
            return;
        case NewWindowAction::Browser:
            args->put_Handled(TRUE);
            if (!opener.takeEffect(Effect::Window, user)) return;
            // The page's scripts wait while this handler runs; the browser
            // starts after it has returned.
            if (isWebAddress(uri.view())) {
                later([this, target = std::wstring(uri.view())] {
                    if (desktop_.open) desktop_.open(target);
                });
            }
            return;
        case NewWindowAction::AsLink:
            args->put_Handled(TRUE);
            opener.followLink(uri.view(), user);
            return;
        case NewWindowAction::Refuse: args->put_Handled(TRUE); return;
    }
}

// Our own window for the request, on the opener's environment, so on its
// profile and session, with the opener kept. The order is the runtime's:
// a deferral first (the opener's scripts wait until it completes), the new
// web view's settings and handlers, then NewWindow, then Handled, then the
// deferral completes. Our origin's requests are watched only after
// NewWindow, which replaces the web view's content
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#put_newwindow,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_newwindowrequested).
// Anything that fails opens nothing.
void Win32Backend::openPopUp(View& opener, ICoreWebView2NewWindowRequestedEventArgs* args,
                             ICoreWebView2WindowFeatures* features) {
    const auto held = std::make_shared<Deferred<ICoreWebView2NewWindowRequestedEventArgs>>(args);
    const auto refuse = [held] {
        (*held)->put_Handled(TRUE);
        held->complete();
    };
    if (!environment_) return refuse();
    views_.push_back(std::make_unique<View>(host_, ViewRole::PopUp, nextId_++, opener.id()));
    View& view = *views_.back();
    if (!view.createWindow(widen(options_.title), popUpFrame(opener, features), nullptr).empty()) return refuse();
    const auto done = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, held, refuse, id = view.id()](HRESULT result, ICoreWebView2Controller* controller) {
            View* made = find(id);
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
            (*held)->put_Handled(TRUE);
            held->complete();
            made->watchRequests(environment_.get());
            return S_OK;
        });
    if (FAILED(environment_->CreateCoreWebView2Controller(view.window(), done.get()))) {
        refuse();
        view.closeNow();
    }
}

// The size the page asked for (its content, in CSS pixels), else the main
// window's; over its opener, inside the opener's work area.
RECT Win32Backend::popUpFrame(const View& opener, ICoreWebView2WindowFeatures* features) const {
    const HWND openerWindow = opener.window();
    RECT openerFrame{}, mainFrame{};
    GetWindowRect(openerWindow, &openerFrame);
    GetWindowRect(main_->window(), &mainFrame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(openerWindow, MONITOR_DEFAULTTONEAREST), &monitor);
    const UINT dpi = GetDpiForWindow(openerWindow);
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

Error Win32Backend::runLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A held key repeats its key-down; a shortcut acts once per press.
        const bool repeated =
            (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && (message.lParam & (1L << 30)) != 0;
        const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        View* ours = nullptr;
        for (const auto& view : views_) {
            if (root && view->window() == root) ours = view.get();
        }
        if (ours && menu_.accelerators() && !repeated && TranslateAcceleratorW(root, menu_.accelerators(), &message)) {
            continue;
        }
        // Keys on a bar's button: Tab, Enter and Space as in a dialog.
        if (ours && message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && ours->barKey(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    {
        const std::lock_guard lock(queueMutex_);
        running_ = false;
    }
    // Calls that arrived as the window went answer now, with nothing to act on;
    // questions never asked let their pages go unanswered.
    runQueued();
    for (const auto& view : views_) view->closeNow();
    environment_.reset();
    DestroyWindow(queueTarget_);
    return failure_;
}

}  // namespace

bool isOwnOrigin(std::wstring_view uri) {
    if (uri.size() < originUri.size()) return false;
    // Scheme and host compare without regard to letter case.
    return CompareStringOrdinal(uri.data(), static_cast<int>(originUri.size()), originUri.data(),
                                static_cast<int>(originUri.size()), TRUE) == CSTR_EQUAL;
}

bool isWebAddress(std::wstring_view uri) {
    const auto startsWith = [uri](std::wstring_view prefix) {
        return uri.size() > prefix.size() &&
               CompareStringOrdinal(uri.data(), static_cast<int>(prefix.size()), prefix.data(),
                                    static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    };
    return startsWith(L"https:") || startsWith(L"http:");
}

Error runWindow(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop,
                const RetrySignals& retry) {
    const ComApartment apartment;
    using DpiFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto setDpi = reinterpret_cast<DpiFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        setDpi(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // fails harmlessly when the manifest said so
    }
    // Background tasks may still hold the context when the window has closed
    // and the process is about to end, so the backend outlives this call.
    auto* backend = new Win32Backend(options, runtime, desktop, retry);
    if (Error err = backend->open(); !err.empty()) return err;
    return backend->runLoop();
}

}  // namespace win32

Error run(const Options& options) {
    const win32::WebViewRuntime runtime = win32::loaderRuntime();
    {
        const win32::ComApartment apartment;
        if (Error err = win32::ensureRuntime(runtime, win32::defaultInstallOptions(), options.title); !err.empty()) {
            return err;
        }
    }
    return win32::runWindow(options, runtime);
}

}  // namespace shell
