// A web view's window and the wiring of its parts, the same for the main
// window and every pop-up.

#include "win32_view.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "shell_texts.h"
#include "win32_asset_requests.h"
#include "win32_own_origin.h"
#include "win32_text.h"
#include "window_placement.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* windowClass = L"BrikoltShellWindow";

// One class for every window of ours: the executable's icon, the
// background the options name. Registering again fails harmlessly. The
// class owns its brush, which the system frees with it.
void registerWindowClass(const Options& options, WNDPROC procedure) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    if (GetClassInfoExW(instance, windowClass, &info)) return;
    const Color c = options.background;
    info.cbSize = sizeof info;
    info.style = CS_HREDRAW | CS_VREDRAW;
    info.lpfnWndProc = procedure;
    info.hInstance = instance;
    info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    info.hbrBackground = CreateSolidBrush(RGB(c.r, c.g, c.b));
    info.lpszClassName = windowClass;
    // The executable's first icon, when it carries one.
    info.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&info);
}

bool isBlank(std::wstring_view uri) { return uri.empty() || uri == L"about:blank"; }

// How long a pop-up waits for its first content before it shows all the
// same: a blank one its opener writes into raises nothing that says so.
constexpr auto firstContentGrace = std::chrono::seconds(1);

MONITORINFO monitorOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor;
}

}  // namespace

View::View(ViewHost& host, ViewRole role, int id, int opener)
    : host_(host),
      role_(role),
      id_(id),
      opener_(opener),
      notice_(texts::noticeBarName, [this] { fitWebView(); }),
      siteBar_(
          host.options.service,
          [this](const std::wstring& uri) {
              if (isWebAddress(uri)) openOutside(host_.desktop, narrow(uri), AddressOf::Page);
          },
          [this](const std::wstring& uri) {
              if (webView_) webView_->Navigate(uri.c_str());
          }),
      failureNotice_(host.retry),
      questions_(*this),
      keys_(*this, activity_, notice_, siteBar_),
      closeQuestion_(*this, questions_),
      links_(*this, activity_, questions_, closeQuestion_, failureNotice_),
      pageEvents_(*this, questions_, closeQuestion_),
      downloads_(*this, questions_, host.downloadNames) {}

View::~View() {
    events_.clear();
    failureNotice_.stop();
    failureNotice_.attach(nullptr);
    if (window_) DestroyWindow(window_);
}

Error View::createWindow(const std::wstring& title, const RECT& frame, HMENU menu) {
    registerWindowClass(host_.options, procedure);
    CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left, frame.top, frame.right - frame.left,
                    frame.bottom - frame.top, nullptr, menu, GetModuleHandleW(nullptr), this);
    if (!window_) return "nelze vytvořit okno (" + std::to_string(GetLastError()) + ")";
    failureNotice_.start(host_.later);
    return {};
}

void View::place(Size size) {
    const UINT dpi = GetDpiForWindow(window_);
    const RECT frame =
        placeInWorkArea(monitorOf(window_).rcWork, {MulDiv(size.width, dpi, 96), MulDiv(size.height, dpi, 96)});
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK View::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* view = static_cast<View*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        view->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    }
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view) return DefWindowProcW(window, message, wParam, lParam);
    return view->handle(message, wParam, lParam);
}

LRESULT View::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (host_.menu.item(LOWORD(wParam))) {
                host_.command(*this, LOWORD(wParam));
                return 0;
            }
            break;
        case WM_ACTIVATE:
            if (keys_.activated(wParam)) return 0;
            break;
        case WM_SIZE: sized(wParam); return 0;
        case WM_MOVE:
        case WM_MOVING:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS: keys_.focused(); return 0;
        case WM_KILLFOCUS: keys_.focusLost(); break;
        case WM_EXITMENULOOP: keys_.menuClosed(); break;
        case WM_GETMINMAXINFO:
            if (role_ != ViewRole::Main) break;
            limitSize(reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The bars take the new DPI's font and size even when the window's
            // size in pixels stays.
            fitWebView();
            return 0;
        }
        // The user's text size or contrast theme, changed while the window runs.
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED:
        case WM_SYSCOLORCHANGE:
            notice_.systemChanged();
            siteBar_.systemChanged();
            fitWebView();
            break;
        case WM_CLOSE: host_.closeAsked(*this); return 0;
        case WM_QUERYENDSESSION: return !host_.queryEndSession || host_.queryEndSession(*this, lParam) ? TRUE : FALSE;
        case WM_ENDSESSION:
            if (host_.endSession) host_.endSession(*this, wParam != FALSE);
            return 0;
        case notificationIconMessage:
            if (wParam == notificationIconId) pageEvents_.iconEvent(LOWORD(lParam));
            return 0;
        case WM_TIMER:
            if (closeQuestion_.timerDue(wParam)) return 0;
            break;
        case WM_DESTROY: destroyed(); return 0;
        case WM_NCDESTROY: {
            const HWND gone = std::exchange(window_, nullptr);
            SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
            return DefWindowProcW(gone, message, wParam, lParam);
        }
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// The main window is never sized below the options' minimum, as far as its
// monitor's work area allows.
void View::limitSize(MINMAXINFO* limits) const {
    const UINT dpi = GetDpiForWindow(window_);
    const Size wanted = host_.options.minSize;
    const SIZE minimum = minimumInWorkArea(
        monitorOf(window_).rcWork,
        {wanted.width > 0 ? MulDiv(wanted.width, dpi, 96) : 0, wanted.height > 0 ? MulDiv(wanted.height, dpi, 96) : 0});
    if (minimum.cx > 0) limits->ptMinTrackSize.x = minimum.cx;
    if (minimum.cy > 0) limits->ptMinTrackSize.y = minimum.cy;
}

void View::destroyed() {
    closing_ = true;
    failureNotice_.stop();
    pageEvents_.dropNotification();
    events_.clear();
    if (controller_) controller_->Close();
    closeQuestion_.windowGone();
    host_.closed(*this);
}

// Minimised, the page is hidden: the runtime saves its CPU and battery,
// and document.hidden tells the page, as the documentation asks of hosts
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#put_isvisible).
void View::sized(WPARAM kind) {
    const bool minimised = kind == SIZE_MINIMIZED;
    if (controller_ && loaded_ && minimised != minimised_) controller_->put_IsVisible(minimised ? FALSE : TRUE);
    minimised_ = minimised;
    if (!minimised) fitWebView();
}

void View::fitWebView() {
    if (!window_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    bounds.top += notice_.place(bounds, GetDpiForWindow(window_));
    bounds.top += siteBar_.place(bounds, GetDpiForWindow(window_));
    const int grown = static_cast<int>(bounds.top) - std::exchange(barsHeight_, static_cast<int>(bounds.top));
    if (keepsContentSize_ && grown != 0 && !IsZoomed(window_) && !IsIconic(window_)) {
        // Its WM_SIZE fits the web view again.
        RECT frame{};
        GetWindowRect(window_, &frame);
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + grown,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        return;
    }
    if (controller_) controller_->put_Bounds(bounds);
}

HRESULT View::attach(ICoreWebView2Controller* controller) {
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller_->get_CoreWebView2(webView_.put())) || !webView_) {
        controller_.reset();
        return E_NOINTERFACE;
    }
    configure();
    return S_OK;
}

void View::detach() {
    events_.clear();
    if (controller_) controller_->Close();
    failureNotice_.attach(nullptr);
    pageEvents_.dropNotification();
    webView_.reset();
    controller_.reset();
    environment_.reset();
    links_.detached();
    hasPage_ = false;
}

void View::askToClose(std::function<void(bool closed)> decided) { closeQuestion_.askToClose(std::move(decided)); }

void View::closeNow() {
    if (window_) DestroyWindow(window_);
}

void View::later(std::function<void()> work) {
    host_.later([this, window = window_, work = std::move(work)] {
        // The view may have gone meanwhile; its window then has too.
        if (IsWindow(window) && window == window_) work();
    });
}

void View::destroyLater() {
    later([this] { DestroyWindow(window_); });
}

void View::showNotice(const std::string& text, std::vector<NoticeAction> actions, BarKind kind, bool lasting) {
    if (!window_) return;
    noticeLasts_ = lasting;
    notice_.show(window_, text, std::move(actions), kind);
    fitWebView();
}

void View::hideNotice() {
    const bool shown = notice_.visible();
    notice_.hide();
    if (shown) fitWebView();
}

void View::reload() {
    if (webView_) webView_->Reload();
}

void View::reloadPage() {
    if (!webView_) return;
    if (loaded_ || role_ != ViewRole::Main) {
        webView_->Reload();
        return;
    }
    // Nothing loaded yet to reload: the first page once more.
    host_.startPage(*this);
}

void View::toggleMaximise() {
    if (!window_ || !loaded_) return;
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

void View::openedFrom(View& opener, std::wstring creator) {
    activity_.share(opener.activity_);
    siteBar_.createdBy(std::move(creator));
}

// A web view made while its window was hidden may stay blank and deaf to
// clicks once the window shows; told again that it is visible, with its
// bounds, it draws (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1077,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/4763).
void View::showWindow() {
    if (loaded_ || !window_ || downloadOnly()) return;
    loaded_ = true;
    firstContentDue_.reset();
    ShowWindow(window_, SW_SHOWNORMAL);
    if (controller_) {
        controller_->put_IsVisible(TRUE);
        fitWebView();
    }
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void View::bringToFront() {
    if (!window_ || downloadOnly()) return;
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    showWindow();
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void View::showDownloads() {
    if (const auto dialog = ComPtr<ICoreWebView2>::share(webView_.get()).as<ICoreWebView2_9>(IID_ICoreWebView2_9)) {
        dialog->OpenDefaultDownloadDialog();
    }
}

void View::configure() {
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
        // Ctrl+R, Ctrl+F, Ctrl+P and the like reach the menu instead of the
        // browser; editing keys (Ctrl+C, X, V, A, Z) stay the page's
        // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2settings3).
        if (const auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
    }
    if (const auto colours = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        const Color c = host_.options.background;
        colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
    }
    fitWebView();
    controller_->put_IsVisible(TRUE);
    failureNotice_.attach(webView_.get());
    listen();
}

// The parts' handlers, and the view's own: the bar, the notices and the
// window follow the page's navigations.
void View::listen() {
    ICoreWebView2* const view = webView_.get();
    keys_.listen(controller_.get(), events_);
    links_.listen(view, events_);
    // The top-level page's address changes as its document is committed,
    // before it loads (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events):
    // the bar tells about the page from then on.
    events_.push_back(subscribe<&ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged>(
        view, [this](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) {
            sourceChanged(sender, args);
            return S_OK;
        }));
    events_.push_back(subscribe<&ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading>(
        view, [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
            contentLoading(args);
            return S_OK;
        }));
    events_.push_back(subscribe<&ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted>(
        view, [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            navigationCompleted(args);
            return S_OK;
        }));
    downloads_.listen(view, events_);
    pageEvents_.listen(view, events_);
    if (role_ != ViewRole::Popup) return;
    if (const auto loaded = webView_.as<ICoreWebView2_2>(IID_ICoreWebView2_2)) {
        events_.push_back(subscribe<&ICoreWebView2_2::add_DOMContentLoaded, &ICoreWebView2_2::remove_DOMContentLoaded>(
            loaded.get(), [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) {
                if (isFirstContent()) showWindow();
                return S_OK;
            }));
    }
    // A pop-up's title is its page's; the main window keeps the program's.
    events_.push_back(subscribe<&ICoreWebView2::add_DocumentTitleChanged, &ICoreWebView2::remove_DocumentTitleChanged>(
        view, [this](ICoreWebView2* sender, IUnknown*) {
            titleChanged(sender);
            return S_OK;
        }));
    // A script's window.close(), which the runtime reports and leaves to us
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_windowcloserequested).
    // It names no caller, and the runtime lets any page close a window whose
    // history is one page long: a pop-up, which a page opened, closes; the
    // main window, which the program opened, only the user closes, never
    // another site's pop-up (opener.close()) or frame (top.close()).
    events_.push_back(subscribe<&ICoreWebView2::add_WindowCloseRequested, &ICoreWebView2::remove_WindowCloseRequested>(
        view, [this](ICoreWebView2*, IUnknown*) {
            if (role_ == ViewRole::Popup) destroyLater();
            return S_OK;
        }));
}

void View::sourceChanged(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) {
    BOOL newDocument = FALSE;
    if (SUCCEEDED(args->get_IsNewDocument(&newDocument)) && newDocument) downloads_.pageChanged();
    CoTaskString uri;
    if (!window_ || FAILED(sender->get_Source(uri.put()))) return;
    siteBar_.pageChanged(window_, uri.view());
    fitWebView();
}

void View::contentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
    args->get_NavigationId(&contentNavigation_);
    failureNotice_.contentLoading(args);
    BOOL errorPage = FALSE;
    args->get_IsErrorPage(&errorPage);
    const bool unannounced = !failureNotice_.announced(contentNavigation_);
    runtimesOwnPage_ = errorPage && unannounced;
    pageEvents_.documentLoading(errorPage != FALSE, unannounced);
    if (role_ == ViewRole::Popup && !runtimesOwnPage_ && isFirstContent()) showWindow();
}

// A pop-up shows on what certainly comes: its first content, whichever of
// ContentLoading, DOMContentLoaded and NavigationCompleted tells of it first,
// or, when none does, a moment after it was made. Whether the runtime
// reports the initial about:blank is not to be relied on: the HTML standard
// raises nothing for it (https://github.com/whatwg/html/issues/6869), the
// runtime has been seen to complete a navigation for it, even as failed,
// and to keep it in the history
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2710,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/2751,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/5257). So it
// counts as content only for a blank window its opener asked for and writes
// into (window.open('') then document.write, which raises no navigation at
// all); a pop-up asked for an address waits for that address, which may
// turn out a download and show nothing.
void View::awaitFirstContent(std::wstring_view uri) {
    blankAsked_ = isBlank(uri);
    firstContentDue_ = host_.retry.after(firstContentGrace, [this] { firstContentOverdue(); });
}

bool View::isFirstContent() const {
    CoTaskString uri;
    if (blankAsked_ || !webView_ || FAILED(webView_->get_Source(uri.put()))) return true;
    return !isBlank(uri.view());
}

// A navigation under way decides by its outcome: a page, an error page or a download.
void View::firstContentOverdue() {
    if (!window_ || closing_ || navigating_ || downloadOnly()) return;
    showWindow();
}

void View::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    args->get_NavigationId(&id);
    args->get_IsSuccess(&success);
    navigating_ = false;
    // The initial about:blank of a pop-up asked for an address, when the
    // runtime reports it: not its page yet.
    if (role_ == ViewRole::Popup && !hasPage_ && !isFirstContent()) {
        failureNotice_.navigationCompleted(args);
        return;
    }
    // A pop-up's first navigation that loaded nothing may be a download
    // reported before it starts
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417): no
    // page yet, nothing to show.
    if (role_ == ViewRole::Popup && !hasPage_ && !success && id != contentNavigation_) {
        failureNotice_.navigationCompleted(args);
        return;
    }
    // The runtime's page in place of a crashed one shows nothing of ours,
    // nor the window: the reload on its way does.
    if (pageEvents_.crashPageShown() || (runtimesOwnPage_ && !success && id == contentNavigation_)) {
        failureNotice_.navigationCompleted(args);
        return;
    }
    if (!downloadOnly()) hasPage_ = true;
    pageEvents_.pageLoaded();
    showWindow();
    failureNotice_.navigationCompleted(args);
}

void View::titleChanged(ICoreWebView2* sender) {
    CoTaskString title;
    if (!window_ || FAILED(sender->get_DocumentTitle(title.put()))) return;
    const std::wstring text = title.view().empty() ? widen(host_.options.title) : std::wstring(title.view());
    SetWindowTextW(window_, text.c_str());
}

// Every request for our origin, frames of other origins and workers
// included, where the runtime can filter them; older runtimes see the main
// frame and its origin's frames only.
HRESULT View::watchRequests(ICoreWebView2Environment* environment) {
    if (!webView_) return E_UNEXPECTED;
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    const std::wstring filter(originFilter);
    if (const auto sources = webView_.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
        webView_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    EventSubscription requests =
        subscribe<&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested>(
            webView_.get(),
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return answerRequest(args); });
    if (!requests) return E_FAIL;
    events_.push_back(std::move(requests));
    return S_OK;
}

HRESULT View::answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
    // The notice for a page of the service that could not be loaded; every
    // other address of the network goes there.
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (SUCCEEDED(args->get_Request(request.put())) && request) request->get_Uri(uri.put());
    if (!uri.view().empty() && !isOwnOrigin(uri.view())) {
        failureNotice_.answer(environment_.get(), args);
        return S_OK;
    }
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind{};
    args->get_ResourceContext(&kind);
    const bool allowed = links_.onOwnPage() || kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return answerAssetRequest(environment_.get(), args, host_.options.assets, allowed);
}

}  // namespace shell::win32
