// The Win32 + WebView2 backend: one window, its menu bar, the web view on
// the window's own origin, bindings, dialogs and the operations.

#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "backend.h"
#include "bindings.h"
#include "shell_texts.h"
#include "web_rules.h"
#include "win32_parts.h"

namespace shell {
namespace win32 {
namespace {

constexpr const wchar_t* windowClass = L"BrikoltShellWindow";
constexpr UINT runQueuedMessage = WM_APP + 1;
// How long a page may take to answer whether it can be left.
constexpr UINT leaveGraceMs = 5000;
constexpr UINT_PTR leaveTimer = 1;
// Where the window sends the page to run its beforeunload on close.
constexpr const wchar_t* leaveTarget = L"about:blank";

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

void openInBrowser(std::wstring_view url) {
    if (!isWebAddress(url)) return;
    // Straight to the handler registered for the scheme; no command line is
    // built, and the handler's own gets one word: nothing that could split or
    // quote its way out of it.
    if (url.find_first_of(L" \t\r\n\"<>\\^`{|}") != std::wstring_view::npos) return;
    const std::wstring target(url);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// "name (2).ext" beside a file that exists.
std::wstring freeFileName(const std::wstring& wanted) {
    std::error_code ec;
    const std::filesystem::path path(wanted);
    if (!std::filesystem::exists(path, ec)) return wanted;
    const std::wstring stem = path.stem().wstring();
    const std::wstring extension = path.extension().wstring();
    for (int n = 1; n < 10000; ++n) {
        const std::filesystem::path candidate =
            path.parent_path() / (stem + L" (" + std::to_wstring(n) + L")" + extension);
        if (!std::filesystem::exists(candidate, ec)) return candidate.wstring();
    }
    return wanted;
}

std::string hresultText(HRESULT hr) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(hr));
    return hex;
}

class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

class Win32Backend final : public Backend {
public:
    Win32Backend(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop,
                 const RetrySignals& retry)
        : options_(options),
          runtime_(runtime),
          desktop_(desktop),
          menu_(options.menu),
          context_{*this},
          failureNotice_(retry) {}

    Error open();
    Error runLoop();

    void reload() override {
        onWindowThread([this] {
            if (webView_) webView_->Reload();
        });
    }

    void toggleMaximise() override {
        onWindowThread([this] {
            if (!window_ || !loaded_) return;
            ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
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
            if (!window_) return {{}, "window closed"};
            return runMessageDialog(IsWindowVisible(window_) ? window_ : nullptr, dialog);
        });
    }

private:
    bool isRunning() {
        const std::lock_guard lock(queueMutex_);
        return running_;
    }

    // Runs `work` on the window's thread and waits for it; the window and
    // the web view belong to that thread.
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

    void runQueued() {
        std::deque<std::function<void()>> batch;
        {
            const std::lock_guard lock(queueMutex_);
            batch.swap(queue_);
        }
        for (auto& task : batch) task();
    }

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void placeWindow();
    void fitWebView();
    void fail(const std::string& what, HRESULT hr);

    HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
    void configure();
    void startWebView();
    void navigateFirst();
    void showWindow();
    bool mayFollow(std::wstring_view uri, bool userInitiated);
    void handOff(const std::string& uri);
    void askToOpen(const std::string& uri);
    void onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void onKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    void requestClose();
    void onScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    void onPermission(ICoreWebView2PermissionRequestedEventArgs* args);
    void ask(std::function<void()> question);
    void askNext();
    HWND dialogOwner() const { return window_ && IsWindowVisible(window_) ? window_ : nullptr; }

    const Options& options_;
    const WebViewRuntime runtime_;
    const Desktop desktop_;
    MenuBar menu_;
    Context context_;
    DWORD threadId_ = GetCurrentThreadId();
    HWND window_ = nullptr;
    HBRUSH background_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    bool loaded_ = false;
    bool started_ = false;
    // Whether the top-level page is one of ours; only our pages may reach
    // our origin, as the Linux shell's isolated scheme has it.
    bool onOwnPage_ = false;
    bool ownNavigation_ = false;
    // From WM_DESTROY on: the window is going, whatever the web view reports.
    bool closing_ = false;
    // A page has been loaded that a close must ask first.
    bool hasPage_ = false;
    // A close was asked for and the page is being asked whether it may go.
    bool leaving_ = false;
    // The user chose to stay: the page's navigation away must not go ahead.
    bool stayed_ = false;
    KeyRouter keys_;
    // The menu was opened from the keyboard while the page had the focus.
    bool menuByKeyboard_ = false;
    // Questions to the user, asked one at a time from the window's loop.
    std::deque<std::function<void()>> questions_;
    // A link question is open or waiting.
    bool linkQuestion_ = false;
    bool asking_ = false;
    NoticeBar notice_;
    ForeignSiteBar siteBar_{options_.service,
                            [this](const std::wstring& uri) {
                                if (isWebAddress(uri) && desktop_.open) desktop_.open(uri);
                            },
                            [this](const std::wstring& uri) {
                                if (webView_) webView_->Navigate(uri.c_str());
                            }};
    LoadFailureNotice failureNotice_;
    // When the page's process, and the browser's, last ended.
    std::chrono::steady_clock::time_point pageFailed_{}, browserFailed_{};
    Error failure_;

    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    // The window that wakes the loop for queued calls; kept after the window
    // has gone, where posting to it simply fails.
    HWND queueTarget_ = nullptr;
};

LRESULT CALLBACK Win32Backend::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* backend = static_cast<Win32Backend*>(create->lpCreateParams);
        backend->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
    }
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!backend) return DefWindowProcW(window, message, wParam, lParam);
    return backend->handle(message, wParam, lParam);
}

LRESULT Win32Backend::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case runQueuedMessage:
            runQueued();
            return 0;
        case WM_COMMAND:
            if (const MenuItem* item = menu_.item(LOWORD(wParam))) {
                if (item->click) item->click(*item);
                return 0;
            }
            break;
        case WM_SIZE:
            fitWebView();
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            // The keyboard menu needs the focus here, in our thread; the page
            // gets it back when the menu closes.
            if (controller_ && !menuByKeyboard_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_EXITMENULOOP:
            if (std::exchange(menuByKeyboard_, false) && controller_) {
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            break;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const UINT dpi = GetDpiForWindow(window_);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
            const SIZE minimum = minimumInWorkArea(
                monitor.rcWork, {options_.minSize.width > 0 ? MulDiv(options_.minSize.width, dpi, 96) : 0,
                                 options_.minSize.height > 0 ? MulDiv(options_.minSize.height, dpi, 96) : 0});
            if (minimum.cx > 0) limits->ptMinTrackSize.x = minimum.cx;
            if (minimum.cy > 0) limits->ptMinTrackSize.y = minimum.cy;
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            requestClose();
            return 0;
        case WM_TIMER:
            if (wParam != leaveTimer) break;
            // The page did not answer in time: it does not hold the window.
            KillTimer(window_, leaveTimer);
            if (leaving_) DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            closing_ = true;
            failureNotice_.stop();
            if (controller_) controller_->Close();
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            const HWND gone = std::exchange(window_, nullptr);
            SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
            return DefWindowProcW(gone, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// The initial size is in device-independent pixels for the whole window,
// scaled by the monitor's DPI, centred in that monitor's work area and
// fitted into it.
void Win32Backend::placeWindow() {
    const UINT dpi = GetDpiForWindow(window_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT frame =
        placeInWorkArea(monitor.rcWork, {MulDiv(options_.size.width, dpi, 96), MulDiv(options_.size.height, dpi, 96)});
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Backend::fitWebView() {
    if (!window_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    bounds.top += notice_.place(bounds, GetDpiForWindow(window_));
    bounds.top += siteBar_.place(bounds, GetDpiForWindow(window_));
    if (controller_) controller_->put_Bounds(bounds);
}

// A close asks the page first. The controller's Close skips beforeunload
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close);
// leaving the page for an empty one runs it, and the runtime hands it to us
// as a script dialog once its own are turned off
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.scriptdialogopening).
// A page that lets go starts the navigation and the window goes at once;
// one that objects asks the user; one that does not answer gets 5 s.
void Win32Backend::requestClose() {
    if (!window_ || leaving_) return;
    if (!webView_ || !hasPage_ || closing_) {
        DestroyWindow(window_);
        return;
    }
    leaving_ = true;
    stayed_ = false;
    if (FAILED(webView_->Navigate(leaveTarget))) {
        DestroyWindow(window_);
        return;
    }
    SetTimer(window_, leaveTimer, leaveGraceMs, nullptr);
}

// A page's dialog is answered after the handler has returned: the args and
// their deferral are kept, the question is asked from the window's loop, and
// completing the deferral hands the runtime the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs).
// For beforeunload the question is ours. Runtimes before 115 left the page
// whatever the answer (https://github.com/MicrosoftEdge/WebView2Feedback/issues/628);
// staying then cancels that navigation as it starts.
void Win32Backend::onScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    // The page has answered: the user takes as long as they need.
    if (SUCCEEDED(args->get_Kind(&kind)) && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD && window_) {
        KillTimer(window_, leaveTimer);
    }
    const auto held = std::make_shared<Deferred<ICoreWebView2ScriptDialogOpeningEventArgs>>(args);
    ask([this, held] {
        // Gone meanwhile: the page is answered as not accepted.
        if (!window_ || closing_) return;
        if (answerScriptDialog(dialogOwner(), options_.title, held->get())) return;
        const bool leave = runMessageDialog(dialogOwner(), texts::leavePageQuestion()).answer == texts::leavePage;
        if (!leave) {
            leaving_ = false;
            stayed_ = true;
            return;
        }
        (*held)->Accept();
        held->complete();
        if (leaving_)
            later([this] {
                if (window_) DestroyWindow(window_);
            });
    });
}

// The runtime asks about several downloads a page starts by itself; the user
// answers after the handler has returned, through the args' deferral
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs).
void Win32Backend::onPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    CoTaskString uri;
    const bool known = SUCCEEDED(args->get_PermissionKind(&kind)) && SUCCEEDED(args->get_Uri(uri.put()));
    const PermissionAnswer answer = known ? permissionAnswer(kind, uri.view(), options_) : PermissionAnswer::deny;
    if (answer != PermissionAnswer::ask) {
        args->put_State(answer == PermissionAnswer::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return;
    }
    // Asked again for the next burst rather than remembered in the profile
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3).
    if (const auto once =
            ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                .as<ICoreWebView2PermissionRequestedEventArgs3>(IID_ICoreWebView2PermissionRequestedEventArgs3)) {
        once->put_SavesInProfile(FALSE);
    }
    // Refused until the user allows it, also when nobody is left to ask.
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    const auto held = std::make_shared<Deferred<ICoreWebView2PermissionRequestedEventArgs>>(args);
    ask([this, held, site = permissionSite(uri.view())] {
        if (!window_ || closing_) return;
        if (runMessageDialog(dialogOwner(), texts::multipleDownloadsQuestion(site)).answer == texts::allowDownloads) {
            (*held)->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        }
    });
}

// Asks `question` from the window's loop once the current event has been
// handled and every question before it has been answered: a dialog's own
// loop never opens another on top of it.
void Win32Backend::ask(std::function<void()> question) {
    questions_.push_back(std::move(question));
    later([this] { askNext(); });
}

void Win32Backend::askNext() {
    if (asking_) return;
    asking_ = true;
    while (!questions_.empty()) {
        const std::function<void()> question = std::move(questions_.front());
        questions_.pop_front();
        question();
    }
    asking_ = false;
}

// Whether a navigation or new-window request came from the user's gesture;
// a runtime that cannot say counts as the page's own script.
template <typename Args>
bool startedByUser(Args* args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
}

// Whether the web view may load `uri`; links to other applications are
// handed on (or asked about) once the web view's handler has returned.
// Straight to the desktop only what the user started; a page's own script
// asks first. One link question at a time: requests while one is open or
// waiting are dropped, so a page that keeps asking cannot pile them up.
bool Win32Backend::mayFollow(std::wstring_view uri, bool userInitiated) {
    const std::string address = narrow(uri);
    LinkAction what = linkAction(address);
    if (what == LinkAction::Follow) return true;
    if (what == LinkAction::HandOff && !userInitiated) what = LinkAction::Ask;
    if (what == LinkAction::HandOff) later([this, address] { handOff(address); });
    if (what == LinkAction::Ask && !linkQuestion_) {
        linkQuestion_ = true;
        ask([this, address] {
            askToOpen(address);
            linkQuestion_ = false;
        });
    }
    return false;
}

void Win32Backend::handOff(const std::string& uri) {
    if (!window_) return;
    if (desktop_.open && desktop_.open(widen(uri))) return;
    notice_.show(window_, texts::noHandlerNotice(uri), {});
    fitWebView();
}

void Win32Backend::askToOpen(const std::string& uri) {
    if (!window_) return;
    const std::string application = desktop_.handlerName ? desktop_.handlerName(uriScheme(uri)) : std::string();
    if (application.empty()) {
        notice_.show(window_, texts::noHandlerNotice(uri), {});
        fitWebView();
        return;
    }
    const DialogAnswer answer = runMessageDialog(dialogOwner(), texts::openLinkQuestion(uri, application));
    if (answer.answer == texts::openLink) handOff(uri);
}

void Win32Backend::showWindow() {
    if (loaded_ || !window_) return;
    loaded_ = true;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The page's process ended: one reload brings the page back; a page that
// goes down again at once gets a notice instead of a loop. The browser's
// own process ended: the web view is gone and is made anew, once in a while.
// The runtime restarts its other processes itself, and a frame's process
// takes only that frame
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs).
void Win32Backend::onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    using Clock = std::chrono::steady_clock;
    constexpr auto repeatWindow = std::chrono::seconds(10);
    if (closing_ || !window_) return;
    const Clock::time_point now = Clock::now();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        const bool again = browserFailed_ != Clock::time_point{} && now - browserFailed_ < repeatWindow;
        browserFailed_ = now;
        // Out of the dead web view's handler before it is let go.
        later([this, again] {
            if (closing_ || !window_) return;
            if (controller_) controller_->Close();
            failureNotice_.attach(nullptr);
            webView_.reset();
            controller_.reset();
            environment_.reset();
            onOwnPage_ = false;
            hasPage_ = false;
            if (again) {
                fail("WebView2 se opakovaně ukončil", E_FAIL);
                return;
            }
            startWebView();
        });
        return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        return;
    const bool again = pageFailed_ != Clock::time_point{} && now - pageFailed_ < repeatWindow;
    pageFailed_ = now;
    const auto reloadPage = [this] {
        if (!webView_) return;
        if (loaded_) {
            webView_->Reload();
        } else {
            // Nothing loaded yet to reload: the first page once more.
            navigateFirst();
        }
    };
    if (!again) {
        reloadPage();
        return;
    }
    // Never an invisible window: the notice is shown with it.
    showWindow();
    notice_.show(window_, texts::pageCrashedAgain, {{texts::reloadPage, [this, reloadPage] {
                                                         notice_.hide();
                                                         fitWebView();
                                                         reloadPage();
                                                     }}});
    fitWebView();
}

// The web view could not start: the run ends with the reason, rather than
// leaving a hidden window behind.
void Win32Backend::fail(const std::string& what, HRESULT hr) {
    // Closing the window while the web view is being created aborts the
    // creation from inside DestroyWindow: the user's close, not an error,
    // and the window is already on its way.
    if (closing_ && hr == E_ABORT) return;
    if (failure_.empty()) failure_ = what + " (" + hresultText(hr) + ")";
    if (window_ && !closing_) DestroyWindow(window_);
}

Error Win32Backend::open() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const Color c = options_.background;
    background_ = CreateSolidBrush(RGB(c.r, c.g, c.b));

    WNDCLASSEXW windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.style = CS_HREDRAW | CS_VREDRAW;
    windowClassInfo.lpfnWndProc = windowProcedure;
    windowClassInfo.hInstance = instance;
    windowClassInfo.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClassInfo.hbrBackground = background_;
    windowClassInfo.lpszClassName = windowClass;
    // The executable's first icon, when it carries one.
    windowClassInfo.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&windowClassInfo);

    const std::wstring title = widen(options_.title);
    CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!window_) return "nelze vytvořit okno (" + std::to_string(GetLastError()) + ")";
    if (HMENU bar = menu_.attach()) SetMenu(window_, bar);
    placeWindow();
    {
        // Calls from other threads queue up from here on; the loop answers them.
        const std::lock_guard lock(queueMutex_);
        queueTarget_ = window_;
        running_ = true;
    }
    failureNotice_.start([this](std::function<void()> work) { later(std::move(work)); });

    startWebView();
    return {};
}

void Win32Backend::startWebView() {
    const auto environmentDone = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) { return onEnvironment(result, environment); });
    const HRESULT started =
        runtime_.createEnvironment ? runtime_.createEnvironment(options_.profile.data.wstring(), environmentDone.get()) : E_NOTIMPL;
    // The loop then ends at once with the reason.
    if (FAILED(started)) fail("WebView2 nelze spustit", started);
}

HRESULT Win32Backend::onEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        fail("WebView2 nelze spustit", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    if (!window_) return S_OK;
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    const auto controllerDone = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT done, ICoreWebView2Controller* controller) { return onController(done, controller); });
    if (const HRESULT hr = environment_->CreateCoreWebView2Controller(window_, controllerDone.get()); FAILED(hr)) {
        fail("WebView2 nelze vytvořit", hr);
    }
    return S_OK;
}

HRESULT Win32Backend::onController(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail("WebView2 nelze vytvořit", FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    if (!window_ || closing_) {
        controller->Close();
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller_->get_CoreWebView2(webView_.put())) || !webView_) {
        fail("WebView2 nelze vytvořit", E_NOINTERFACE);
        return S_OK;
    }
    configure();

    // The first page needs the bindings' script, which is sure to run in it
    // only once its addition has been reported.
    const std::wstring script = pageScript(options_.bind);
    const HRESULT added = webView_->AddScriptToExecuteOnDocumentCreated(
        script.c_str(), makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [this](HRESULT done, LPCWSTR) {
                                if (FAILED(done)) {
                                    fail("WebView2 nelze vytvořit", done);
                                } else if (webView_ && !closing_) {
                                    navigateFirst();
                                }
                                return S_OK;
                            })
                            .get());
    if (FAILED(added)) fail("WebView2 nelze vytvořit", added);
    return S_OK;
}

void Win32Backend::navigateFirst() {
    ownNavigation_ = true;
    const std::wstring first(originUri);
    webView_->Navigate(first.c_str());
    // Once the loader page is on its way, the program's hook runs on a
    // thread of its own.
    if (!started_ && options_.onStartup) {
        started_ = true;
        std::thread([hook = options_.onStartup, context = &context_] { hook(context); }).detach();
    }
}

void Win32Backend::onKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    args->get_PhysicalKeyStatus(&status);
    const KeyPress press{.key = key,
                         .released = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
                                     kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP,
                         .repeat = status.WasKeyDown != FALSE,
                         .ctrl = GetKeyState(VK_CONTROL) < 0,
                         .shift = GetKeyState(VK_SHIFT) < 0,
                         .alt = GetKeyState(VK_MENU) < 0};
    const KeyStep step = keys_.route(press, menu_);
    if (step.action == KeyAction::None) return;
    args->put_Handled(TRUE);
    switch (step.action) {
        case KeyAction::Command:
            PostMessageW(window_, WM_COMMAND, MAKEWPARAM(step.command, 1), 0);
            break;
        case KeyAction::MenuBar:
        case KeyAction::SystemMenu:
            // The keys go where the focus is, the runtime's own process while
            // the page has it: the menu's loop needs it in our window.
            later([this, system = step.action == KeyAction::SystemMenu] {
                if (!window_) return;
                menuByKeyboard_ = true;
                SetFocus(window_);
                PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, system ? VK_SPACE : 0);
            });
            break;
        case KeyAction::Back:
            webView_->GoBack();
            break;
        case KeyAction::Forward:
            webView_->GoForward();
            break;
        default:
            break;
    }
}

void Win32Backend::configure() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webView_->get_Settings(settings.put())) && settings) {
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        // beforeunload comes to us only without the runtime's own dialogs,
        // which takes alert, confirm and prompt along
        // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2settings.aredefaultscriptdialogsenabled).
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
        // Ctrl+R, Ctrl+F and the like reach the menu instead of the browser.
        if (const auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
    }
    if (const auto colours = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        const Color c = options_.background;
        colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
    }
    fitWebView();
    controller_->put_IsVisible(TRUE);
    failureNotice_.attach(webView_.get());

    EventRegistrationToken token{};
    controller_->add_AcceleratorKeyPressed(
        makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                onKey(args);
                return S_OK;
            })
            .get(),
        &token);

    // Every request for our origin, frames of other origins and workers
    // included, where the runtime can filter them; older runtimes see the
    // main frame and its origin's frames only.
    const std::wstring filter(originFilter);
    if (const auto sources = webView_.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        sources->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
        webView_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    webView_->add_WebResourceRequested(
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                // The notice for a page of the service that could not be
                // loaded; every other address of the network goes there.
                ComPtr<ICoreWebView2WebResourceRequest> request;
                CoTaskString uri;
                if (SUCCEEDED(args->get_Request(request.put())) && request) request->get_Uri(uri.put());
                if (!uri.view().empty() && !isOwnOrigin(uri.view())) {
                    failureNotice_.answer(environment_.get(), args);
                    return S_OK;
                }
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind{};
                args->get_ResourceContext(&kind);
                const bool allowed = onOwnPage_ || kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
                return answerAssetRequest(environment_.get(), args, options_.assets, allowed);
            })
            .get(),
        &token);

    webView_->add_NavigationStarting(
        makeHandler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoTaskString uri;
                args->get_Uri(uri.put());
                if (leaving_) {
                    // The page let go: the window goes, once out of the web view's handler.
                    later([this] {
                        if (window_) DestroyWindow(window_);
                    });
                    return S_OK;
                }
                if (std::exchange(stayed_, false) && uri.view() == leaveTarget) {
                    args->put_Cancel(TRUE);
                    return S_OK;
                }
                if (!mayFollow(uri.view(), startedByUser(args))) {
                    args->put_Cancel(TRUE);
                    return S_OK;
                }
                const bool own = isOwnOrigin(uri.view());
                if (own && !onOwnPage_ && !ownNavigation_) {
                    // A page of the network cannot send the window to our pages.
                    args->put_Cancel(TRUE);
                    return S_OK;
                }
                ownNavigation_ = false;
                onOwnPage_ = own;
                failureNotice_.navigationStarting(args);
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_FrameNavigationStarting(
        makeHandler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                // Our pages are never framed, not even by each other; frames
                // follow the link rules of the page.
                CoTaskString uri;
                args->get_Uri(uri.put());
                if (isOwnOrigin(uri.view()) || !mayFollow(uri.view(), startedByUser(args))) args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);

    // The top-level page's address changes as its document is committed,
    // before it loads (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events):
    // the bar tells about the page from then on.
    webView_->add_SourceChanged(
        makeHandler<ICoreWebView2SourceChangedEventHandler>(
            IID_ICoreWebView2SourceChangedEventHandler,
            [this](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*) {
                CoTaskString uri;
                if (!window_ || FAILED(sender->get_Source(uri.put()))) return S_OK;
                siteBar_.pageChanged(window_, uri.view());
                fitWebView();
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_NavigationCompleted(
        makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                hasPage_ = true;
                showWindow();
                failureNotice_.navigationCompleted(args);
                return S_OK;
            })
            .get(),
        &token);

    // There is one window only: a page's request for a new one (a link with
    // a target, window.open) goes to the user's browser instead.
    webView_->add_NewWindowRequested(
        makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);
                CoTaskString uri;
                if (FAILED(args->get_Uri(uri.put()))) return S_OK;
                // The page's scripts wait while this handler runs; the
                // browser starts after it has returned.
                if (mayFollow(uri.view(), startedByUser(args)) && isWebAddress(uri.view())) {
                    later([this, target = std::wstring(uri.view())] {
                        if (desktop_.open) desktop_.open(target);
                    });
                }
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_ProcessFailed(
        makeHandler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) onProcessFailed(kind);
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_ScriptDialogOpening(
        makeHandler<ICoreWebView2ScriptDialogOpeningEventHandler>(
            IID_ICoreWebView2ScriptDialogOpeningEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                onScriptDialog(args);
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_PermissionRequested(
        makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                onPermission(args);
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_WebMessageReceived(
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
                const BindingResult result = callBound(options_.bind, message);
                if (result.err.empty())
                    reply["value"] = result.value;
                else
                    reply["error"] = result.err;
                // The page may have gone meanwhile; the answer is for ours only.
                CoTaskString now;
                if (FAILED(sender->get_Source(now.put())) || !isOwnOrigin(now.view())) return S_OK;
                const std::wstring answer = widen(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                sender->PostWebMessageAsString(answer.c_str());
                return S_OK;
            })
            .get(),
        &token);

    // Downloads keep the web view's own interface; a name that exists is
    // never written over.
    if (const auto downloads = webView_.as<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        downloads->add_DownloadStarting(
            makeHandler<ICoreWebView2DownloadStartingEventHandler>(
                IID_ICoreWebView2DownloadStartingEventHandler,
                [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    failureNotice_.downloadStarting();
                    CoTaskString path;
                    if (FAILED(args->get_ResultFilePath(path.put())) || path.view().empty()) return S_OK;
                    const std::wstring wanted(path.view());
                    const std::wstring free = freeFileName(wanted);
                    if (free != wanted) args->put_ResultFilePath(free.c_str());
                    return S_OK;
                })
                .get(),
            &token);
    }
}

Error Win32Backend::runLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A held key repeats its key-down; a shortcut acts once per press.
        const bool repeated = (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
                              (message.lParam & (1L << 30)) != 0;
        if (window_ && menu_.accelerators() && !repeated &&
            TranslateAcceleratorW(window_, menu_.accelerators(), &message)) {
            continue;
        }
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
    questions_.clear();
    failureNotice_.stop();
    failureNotice_.attach(nullptr);
    webView_.reset();
    controller_.reset();
    environment_.reset();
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
