// The Win32 + WebView2 backend: the web view's environment, the menu, the
// main window and the pop-ups its pages open, and the operations. Each
// window's behaviour lives in its view (win32_view.h).

#include <windows.h>

#include "win32_shell.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "backend.h"
#include "close_round.h"
#include "download_texts.h"
#include "runtime_install.h"
#include "shell_texts.h"
#include "startup_hook.h"
#include "webview_handlers.h"
#include "win32_bindings.h"
#include "win32_message_dialog.h"
#include "win32_own_origin.h"
#include "win32_popups.h"
#include "win32_session_end.h"
#include "win32_text.h"
#include "win32_view.h"
#include "win32_window_set.h"
#include "window_work.h"

namespace shell {
namespace win32 {
namespace {

constexpr UINT runQueuedMessage = WM_APP + 1;

std::string hresultText(HRESULT hr) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(hr));
    return hex;
}

class Win32Backend final : public Backend {
public:
    Win32Backend(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop,
                 const RetrySignals& retry, SessionHold hold)
        : options_(options),
          runtime_(runtime),
          desktop_(desktop),
          hold_(std::move(hold)),
          menu_(options.menu),
          context_{*this},
          host_{.options = options_,
                .desktop = desktop_,
                .menu = menu_,
                .retry = retry,
                .later = [this](std::function<void()> work) { later(std::move(work)); },
                .command = [this](View& view, UINT command) { onCommand(view, command); },
                .openPopup =
                    [this](View& opener, ICoreWebView2NewWindowRequestedEventArgs* args,
                           ICoreWebView2WindowFeatures* features) {
                        // None opens while the windows are asked or close: a page's
                        // beforeunload would add a window the round never asks.
                        if ((closeRound_ && !closeRound_->over()) || closingAll_) {
                            args->put_Handled(TRUE);
                            return;
                        }
                        openPopup(windows_, host_, environment_.get(), opener, widen(options_.title), args, features);
                    },
                .browserGone = [this](View& view, bool again) { onBrowserGone(view, again); },
                .startPage = [this](View&) { navigateFirst(); },
                .downloadsGoTo = [this](View& popup) -> View& { return windows_.openerOf(popup); },
                .closeAsked = [this](View& view) { onCloseAsked(view); },
                .closed = [this](View& view) { onClosed(view); },
                .queryEndSession = [this](View& view, LPARAM flags) { return onQueryEndSession(view, flags); },
                .endSession = [this](View& view, bool ending) { onEndSession(view, ending); },
                .downloadsEnded = [this](View&) { downloadsEnded(); }} {}

    [[nodiscard]] Error open();
    [[nodiscard]] Error runLoop();

    void reload() override {
        onWindowThread([this] {
            if (View* view = target()) view->reload();
        });
    }

    void toggleMaximise() override {
        onWindowThread([this] {
            if (View* view = target()) view->toggleMaximise();
        });
    }

    // The browser only: http and https.
    void openURL(std::string url) override {
        onWindowThread([this, &url] {
            if (isWebAddress(widen(url))) openOutside(desktop_, url, AddressOf::Program);
        });
    }

    DialogAnswer messageDialog(const DialogOptions& dialog) override {
        // Nobody is left to answer once the window's loop has ended.
        DialogAnswer answer{{}, "window closed"};
        onWindowThread([&] {
            if (View* view = target()) answer = runMessageDialog(view->dialogOwner(), dialog);
        });
        return answer;
    }

private:
    // Runs `work` on the window's thread and waits for it; the windows and
    // the web views belong to that thread. Once the loop has ended it does
    // not run.
    void onWindowThread(const std::function<void()>& work) {
        if (GetCurrentThreadId() == threadId_) {
            work();
            return;
        }
        static_cast<void>(work_.run(work));
    }

    // Runs `work` on the window's thread once the current event has been
    // handled.
    void later(std::function<void()> work) { work_.post(std::move(work)); }

    static LRESULT CALLBACK queueProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != runQueuedMessage || !backend) return DefWindowProcW(window, message, wParam, lParam);
        backend->work_.runQueued();
        return 0;
    }

    // What the context's operations act on: the main window, the menu's;
    // while a menu command runs from a key in a pop-up (Ctrl+R), that pop-up.
    View* target() const {
        if (View* view = windows_.find(commandView_)) return view;
        return main_ && main_->window() ? main_ : nullptr;
    }

    void fail(const std::string& what, HRESULT hr);
    void watchEngineUpdates();
    void startWebView();
    [[nodiscard]] HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
    [[nodiscard]] HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
    void navigateFirst();
    void onCommand(View& view, UINT command);
    void onBrowserGone(View& view, bool again);
    void onCloseAsked(View& view);
    void closeWindow(View& view);
    void startCloseRound();
    std::size_t downloadsClosedWith(const View& view) const;
    void downloadsEnded();
    bool onQueryEndSession(View& view, LPARAM flags);
    void onEndSession(View& view, bool ending);
    void releaseSession();
    void askInTurn();
    void closeRoundGoes(CloseStep step);
    void onClosed(View& view);

    const Options& options_;
    const WebViewRuntime runtime_;
    const Desktop desktop_;
    const SessionHold hold_;
    bool holdingSession_ = false;  // the session's end is held with our reason
    MenuBar menu_;
    Context context_;
    ViewHost host_;
    DWORD threadId_ = GetCurrentThreadId();
    ComPtr<ICoreWebView2Environment> environment_;
    EventSubscription engineUpdate_;
    bool engineUpdateTold_ = false;
    WindowSet windows_;
    View* main_ = nullptr;
    // The view whose menu command is running.
    int commandView_ = 0;
    // The main window was asked to close: its windows asked in turn, by id.
    std::optional<CloseRound<int>> closeRound_;
    // Which round an answer belongs to: one that was started anew drops the old one's.
    int rounds_ = 0;
    bool closingAll_ = false;  // every window agreed and goes
    // Windows whose close waits for the user's answer on their downloads, or
    // for the downloads, by id.
    std::map<int, ClosingDownloads> closingDownloads_;
    bool askingAboutDownloads_ = false;
    bool started_ = false;
    Error failure_;

    // The window that wakes the loop for queued calls.
    HWND queueTarget_ = nullptr;
    WindowWork work_{[this] { PostMessageW(queueTarget_, runQueuedMessage, 0, 0); }};
};

Error Win32Backend::open() {
    main_ = &windows_.open(host_, ViewRole::Main);
    if (Error err = main_->createWindow(widen(options_.title), RECT{}, menu_.attach()); !err.empty()) return err;
    main_->place(options_.size);
    // A window of the thread's own for queued work, which every loop on the
    // thread (a dialog's too) dispatches.
    const HWND queue = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!queue) return "nelze vytvořit okno (" + std::to_string(GetLastError()) + ")";
    SetWindowLongPtrW(queue, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(queue, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Backend::queueProcedure));
    queueTarget_ = queue;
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
    // One user data folder serves one logon session: the runtime of another
    // session holding it answers "the requested resource is in use"
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/3626,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/1855).
    if (failure_.empty() && hr == HRESULT_FROM_WIN32(ERROR_BUSY)) failure_ = texts::profileInAnotherSession;
    if (failure_.empty()) failure_ = what + " (" + hresultText(hr) + ")";
    if (main_->window() && !main_->closing()) main_->closeNow();
}

void Win32Backend::startWebView() {
    const auto environmentDone = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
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
    watchEngineUpdates();
    const auto controllerDone = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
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
    main_->holdEvent(answerBindings(main_->webView(), options_.bind,
                                    [this](const std::string& server, std::function<void(std::string)> reply) {
                                        if (main_) main_->loaderProbeFailed(server, std::move(reply));
                                    }));

    // The first page needs the bindings' script, which is sure to run in it
    // only once its addition has been reported.
    const std::wstring script = bindingsScript(options_.bind);
    const HRESULT added = main_->webView()->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([this](HRESULT done, LPCWSTR) {
            if (FAILED(done)) {
                fail("WebView2 nelze vytvořit", done);
            } else if (main_->webView() && !main_->closing()) {
                navigateFirst();
            }
            return S_OK;
        }).get());
    if (FAILED(added)) fail("WebView2 nelze vytvořit", added);
    return S_OK;
}

// A newer runtime was installed while the window runs. It takes a new
// environment, which may start only once every web view of the profile and
// the browser's processes have gone
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2environment.newbrowserversionavailable):
// doing so now would reload every page and lose what is not saved, so the
// next start takes it, and the user is told, once.
void Win32Backend::watchEngineUpdates() {
    engineUpdate_ = subscribe<&ICoreWebView2Environment::add_NewBrowserVersionAvailable,
                              &ICoreWebView2Environment::remove_NewBrowserVersionAvailable>(
        environment_.get(), [this](ICoreWebView2Environment*, IUnknown*) {
            if (std::exchange(engineUpdateTold_, true)) return S_OK;
            later([this] {
                if (main_->window() && !main_->closing())
                    main_->showNotice(texts::engineUpdateReady, {}, BarKind::info, true);
            });
            return S_OK;
        });
}

void Win32Backend::navigateFirst() {
    if (!main_->webView()) return;
    main_->expectOwnPage();
    const std::wstring first(originUri);
    main_->webView()->Navigate(first.c_str());
    // Once the loader page is on its way, the program's hook runs on a
    // thread of its own.
    if (!std::exchange(started_, true)) startStartupHook(options_.onStartup, &context_);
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
    engineUpdate_.reset();
    environment_.reset();
    if (again) {
        fail("WebView2 se opakovaně ukončil", E_FAIL);
        return;
    }
    startWebView();
}

// Downloads that still run into the windows that would close are the
// user's to give up: asked about first, out of the close's own message, and
// a close that waits for them goes on once they have ended.
void Win32Backend::onCloseAsked(View& view) {
    if (askingAboutDownloads_) return;
    const std::size_t running = downloadsClosedWith(view);
    if (closingDownloads_[view.id()].closeAsked(running) == DownloadsOnClose::Close) {
        closingDownloads_.erase(view.id());
        closeWindow(view);
        return;
    }
    askingAboutDownloads_ = true;
    later([this, id = view.id(), running] {
        View* asked = windows_.find(id);
        const bool cancelThem =
            asked && !asked->closing() && agreed(asked->dialogOwner(), texts::closeWithDownloadsQuestion(running));
        askingAboutDownloads_ = false;
        asked = windows_.find(id);
        const auto at = closingDownloads_.find(id);
        if (!asked || asked->closing() || at == closingDownloads_.end()) return;
        if (at->second.answered(!cancelThem) == DownloadsOnClose::Wait) {
            // Those that ended while the question was open count too.
            downloadsEnded();
            return;
        }
        closingDownloads_.erase(at);
        closeWindow(*asked);
    });
}

// The main window's close cancels the downloads of every window.
std::size_t Win32Backend::downloadsClosedWith(const View& view) const {
    if (&view != main_) return view.runningDownloads();
    std::size_t running = 0;
    for (const auto& each : windows_.all()) {
        if (each->window() && !each->closing()) running += each->runningDownloads();
    }
    return running;
}

void Win32Backend::downloadsEnded() {
    std::vector<int> ready;
    for (auto& [id, closing] : closingDownloads_) {
        const View* view = windows_.find(id);
        if (view && closing.downloadEnded(downloadsClosedWith(*view))) ready.push_back(id);
    }
    for (const int id : ready) {
        closingDownloads_.erase(id);
        if (View* view = windows_.find(id)) closeWindow(*view);
    }
}

// Closing the main window ends the program: each pop-up's page is asked
// first, one at a time, then the main window's; "Zůstat" anywhere keeps
// every window that is still open. A window closes as its page lets it go.
void Win32Backend::closeWindow(View& view) {
    if (&view != main_) {
        view.askToClose();
        return;
    }
    startCloseRound();
}

void Win32Backend::startCloseRound() {
    std::vector<int> popups;
    for (View* popup : windows_.popups()) {
        if (!popup->closing()) popups.push_back(popup->id());
    }
    closeRound_.emplace(std::move(popups), main_->id());
    ++rounds_;
    askInTurn();
}

void Win32Backend::askInTurn() {
    const std::optional<int> id = closeRound_ ? closeRound_->next() : std::nullopt;
    if (!id) return;
    View* view = windows_.find(*id);
    if (!view) {
        closeRoundGoes(closeRound_->forget(*id));
        return;
    }
    view->askToClose([this, round = rounds_](bool closed) {
        if (round == rounds_ && closeRound_) closeRoundGoes(closeRound_->answered(closed));
    });
}

void Win32Backend::closeRoundGoes(CloseStep step) {
    switch (step) {
        case CloseStep::Ask: later([this] { askInTurn(); }); break;
        // Each window went as it agreed; any left go now.
        case CloseStep::CloseAll:
            closingAll_ = true;
            for (const int id : closeRound_->windows()) {
                if (View* view = windows_.find(id); view && !view->closing()) view->closeNow();
            }
            break;
        case CloseStep::KeepAll:
        case CloseStep::Unchanged: break;
    }
}

// Only the main window answers, for every window: while a page objects to
// being left, the session's end is held with our reason and the windows
// ask as on the user's close. Windows asks each top-level window; the
// pop-ups let it go, so one FALSE decides.
bool Win32Backend::onQueryEndSession(View& view, LPARAM flags) {
    if (&view != main_ || closingAll_) return true;
    // Forced: the session ends whatever we answer.
    if ((flags & ENDSESSION_CRITICAL) != 0) return true;
    if (!(closeRound_ && !closeRound_->over())) {
        std::vector<View*> views;
        for (const auto& each : windows_.all()) views.push_back(each.get());
        if (!anyUnsaved(views, sessionQueryLimit)) return true;
        // Out of this message: the answer is due now, the questions take the user's time.
        later([this] {
            if (main_->window() && !main_->closing() && !(closeRound_ && !closeRound_->over())) startCloseRound();
        });
    }
    if (!holdingSession_ && hold_.create && main_->window())
        holdingSession_ = hold_.create(main_->window(), widen(texts::sessionEndHeld));
    return false;
}

// The session ends: no page is asked any more, the windows go at once.
// Cancelled: the hold goes; a question still open stays the user's.
void Win32Backend::onEndSession(View& view, bool ending) {
    if (&view != main_) return;
    releaseSession();
    if (!ending) return;
    closingAll_ = true;
    main_->closeNow();
}

void Win32Backend::releaseSession() {
    if (std::exchange(holdingSession_, false) && hold_.destroy && main_->window()) hold_.destroy(main_->window());
}

void Win32Backend::onClosed(View& view) {
    closingDownloads_.erase(view.id());
    if (closeRound_) closeRoundGoes(closeRound_->forget(view.id()));
    if (&view != main_) return;
    releaseSession();
    // The program ends with its main window; pop-ups left go with it.
    for (const auto& other : windows_.all()) {
        if (other.get() != main_) other->closeNow();
    }
    PostQuitMessage(0);
}

Error Win32Backend::runLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A held key repeats its key-down; a shortcut acts once per press.
        const bool repeated =
            (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && (message.lParam & (1L << 30)) != 0;
        const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        View* ours = windows_.holding(root);
        if (ours && menu_.accelerators() && !repeated && TranslateAcceleratorW(root, menu_.accelerators(), &message)) {
            continue;
        }
        // Keys on a bar's button: Tab, Enter and Space as in a dialog.
        if (ours && message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && ours->barKey(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Calls that arrived as the window went answer now, with nothing to act on;
    // questions never asked let their pages go unanswered. Later ones are refused.
    work_.runQueued();
    work_.close();
    for (const auto& view : windows_.all()) view->closeNow();
    engineUpdate_.reset();
    environment_.reset();
    DestroyWindow(queueTarget_);
    return failure_;
}

}  // namespace

Error runWindow(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop,
                const RetrySignals& retry, const SessionHold& hold) {
    const ComApartment apartment;
    using DpiFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto setDpi = reinterpret_cast<DpiFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        setDpi(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // fails harmlessly when the manifest said so
    }
    // Background tasks may still hold the context when the window has closed
    // and the process is about to end, so the backend outlives this call.
    auto* backend = new Win32Backend(options, runtime, desktop, retry, hold);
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
