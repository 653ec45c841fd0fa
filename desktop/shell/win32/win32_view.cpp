// A web view's window and its handlers, the same for the main window and
// every pop-up.

#include "win32_view.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>

#include "foreign_site.h"
#include "web_rules.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* windowClass = L"BrikoltShellWindow";
// Where the window sends the page to run its beforeunload on close.
constexpr const wchar_t* leaveTarget = L"about:blank";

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

// One class for every window of ours: the executable's icon, the
// background the options name. Registering again fails harmlessly.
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

// The balloon of the window's icon in the notification area, the icon added
// first when it is not there yet
// (https://learn.microsoft.com/en-us/windows/win32/api/shellapi/ns-shellapi-notifyicondataw).
// An empty text would take the balloon away instead: the title stands in.
bool showBalloon(HWND window, bool iconThere, std::wstring_view title, std::wstring_view body) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = notificationIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    icon.uCallbackMessage = notificationIconMessage;
    icon.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    if (!icon.hIcon) icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    GetWindowTextW(window, icon.szTip, ARRAYSIZE(icon.szTip));
    const std::wstring_view text = body.empty() ? title : body;
    if (text.empty()) return false;
    if (!body.empty()) title.copy(icon.szInfoTitle, ARRAYSIZE(icon.szInfoTitle) - 1);
    text.copy(icon.szInfo, ARRAYSIZE(icon.szInfo) - 1);
    icon.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(iconThere ? NIM_MODIFY : NIM_ADD, &icon) != FALSE;
}

void removeIcon(HWND window) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = notificationIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
}

}  // namespace

void openInBrowser(std::wstring_view url) {
    if (!isWebAddress(url)) return;
    // Straight to the handler registered for the scheme; no command line is
    // built, and the handler's own gets one word: nothing that could split or
    // quote its way out of it.
    if (url.find_first_of(L" \t\r\n\"<>\\^`{|}") != std::wstring_view::npos) return;
    const std::wstring target(url);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

View::View(ViewHost& host, ViewRole role, int id, int opener)
    : host_(host),
      role_(role),
      id_(id),
      opener_(opener),
      notice_([this] { fitWebView(); }),
      siteBar_(
          host.options.service,
          [this](const std::wstring& uri) {
              if (isWebAddress(uri) && host_.desktop.open) host_.desktop.open(uri);
          },
          [this](const std::wstring& uri) {
              if (webView_) webView_->Navigate(uri.c_str());
          }),
      failureNotice_(host.retry) {}

View::~View() {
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
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                barFocus_ = notice_.holds(focus) || siteBar_.bar().holds(focus) ? focus : nullptr;
                break;
            }
            host_.activated(*this);
            // Back from another window (Alt+Tab): the focus goes where it was
            // in a bar, else into the page, whose own window Windows may
            // have left it off
            // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4626).
            if (HIWORD(wParam) || menuByKeyboard_ || !controller_) break;
            if (const HWND back = std::exchange(barFocus_, nullptr); back && IsWindowVisible(back))
                SetFocus(back);
            else
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_SIZE: fitWebView(); return 0;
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
            if (role_ != ViewRole::Main) break;
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const UINT dpi = GetDpiForWindow(window_);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
            const Size wanted = host_.options.minSize;
            const SIZE minimum =
                minimumInWorkArea(monitor.rcWork, {wanted.width > 0 ? MulDiv(wanted.width, dpi, 96) : 0,
                                                   wanted.height > 0 ? MulDiv(wanted.height, dpi, 96) : 0});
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
        case WM_CLOSE: host_.closeAsked(*this); return 0;
        case notificationIconMessage:
            if (wParam == notificationIconId && LOWORD(lParam) == NIN_BALLOONUSERCLICK) notificationClicked();
            return 0;
        case WM_TIMER:
            if (wParam != leaveTimer) break;
            KillTimer(window_, leaveTimer);
            // The page may have answered as the timer came due.
            if (leaving_ && !pageAnswered_) askWhetherToWait();
            return 0;
        case WM_DESTROY:
            closing_ = true;
            failureNotice_.stop();
            dropNotification();
            if (controller_) controller_->Close();
            leaveDecided(true);
            host_.gone(*this);
            return 0;
        case WM_NCDESTROY: {
            const HWND gone = std::exchange(window_, nullptr);
            SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
            return DefWindowProcW(gone, message, wParam, lParam);
        }
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void View::fitWebView() {
    if (!window_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    bounds.top += notice_.place(bounds, GetDpiForWindow(window_));
    bounds.top += siteBar_.place(bounds, GetDpiForWindow(window_));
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
    if (controller_) controller_->Close();
    failureNotice_.attach(nullptr);
    dropNotification();
    webView_.reset();
    controller_.reset();
    environment_.reset();
    onOwnPage_ = false;
    hasPage_ = false;
}

void View::closeNow() {
    if (window_) DestroyWindow(window_);
}

void View::destroyLater() {
    host_.later([this, window = window_] {
        // The view may have gone meanwhile; its window then has too.
        if (IsWindow(window) && window == window_) DestroyWindow(window_);
    });
}

void View::reload() {
    if (webView_) webView_->Reload();
}

void View::toggleMaximise() {
    if (!window_ || !loaded_) return;
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

void View::showWindow() {
    if (loaded_ || !window_ || downloadOnly_) return;
    loaded_ = true;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void View::bringToFront() {
    if (!window_ || downloadOnly_) return;
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    showWindow();
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::vector<HWND> View::barStops() const {
    std::vector<HWND> stops = notice_.tabStops();
    for (const HWND stop : siteBar_.bar().tabStops()) stops.push_back(stop);
    return stops;
}

bool View::barKey(MSG& message) {
    if (!notice_.holds(message.hwnd) && !siteBar_.bar().holds(message.hwnd)) return false;
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB)
        return IsDialogMessageW(GetParent(message.hwnd), &message);
    const std::vector<HWND> stops = barStops();
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const auto at = std::find(stops.begin(), stops.end(), message.hwnd);
    const std::ptrdiff_t next = at == stops.end() ? -1 : (at - stops.begin()) + (back ? -1 : 1);
    if (next >= 0 && next < static_cast<std::ptrdiff_t>(stops.size())) {
        SetFocus(stops[static_cast<std::size_t>(next)]);
    } else if (controller_) {
        // Past the bars: the page's first element, or its last going back.
        controller_->MoveFocus(back ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
    }
    return true;
}

// Tab past the page's last element (Shift+Tab past its first) reaches the
// bars' buttons; with none shown the runtime keeps the focus cycling in the
// page
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs).
bool View::onMoveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    const std::vector<HWND> stops = barStops();
    if (stops.empty() || reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) return false;
    SetFocus(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? stops.back() : stops.front());
    return true;
}

void View::showDownloads() {
    if (const auto dialog = ComPtr<ICoreWebView2>::share(webView_.get()).as<ICoreWebView2_9>(IID_ICoreWebView2_9)) {
        dialog->OpenDefaultDownloadDialog();
    }
}

// A close asks the page first. The controller's Close skips beforeunload
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close);
// leaving the page for an empty one runs it, and the runtime hands it to us
// as a script dialog once its own are turned off
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.scriptdialogopening).
// A page that lets go starts the navigation and the window goes at once;
// one that objects asks the user; one that has not answered in 5 s is
// never closed without the user's word, and its answer, whenever it comes,
// takes over.
void View::requestClose(std::function<void(bool gone)> decided) {
    if (!window_) {
        if (decided) decided(true);
        return;
    }
    if (decided) leaveDecided_ = std::move(decided);
    if (leaving_) return;
    if (!webView_ || !hasPage_ || closing_ || downloadOnly_) {
        DestroyWindow(window_);
        return;
    }
    leaving_ = true;
    stayed_ = false;
    pageAnswered_ = false;
    if (FAILED(webView_->Navigate(leaveTarget))) {
        DestroyWindow(window_);
        return;
    }
    SetTimer(window_, leaveTimer, leaveGraceMs, nullptr);
}

void View::leaveDecided(bool gone) {
    if (const auto decided = std::exchange(leaveDecided_, {})) decided(gone);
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
    controller_->add_MoveFocusRequested(
        makeHandler<ICoreWebView2MoveFocusRequestedEventHandler>(
            IID_ICoreWebView2MoveFocusRequestedEventHandler,
            [this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
                COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
                if (SUCCEEDED(args->get_Reason(&reason)) && onMoveFocusRequested(reason)) args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    addNavigationHandlers();
    addPageHandlers();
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
    EventRegistrationToken token{};
    return webView_->add_WebResourceRequested(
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
                return answerAssetRequest(environment_.get(), args, host_.options.assets, allowed);
            })
            .get(),
        &token);
}

void View::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    args->get_Uri(uri.put());
    noteActivation(startedByUser(args));
    if (leaving_) {
        // The page let go: the window goes, once out of the web view's handler.
        destroyLater();
        return;
    }
    if (std::exchange(stayed_, false) && uri.view() == leaveTarget) {
        args->put_Cancel(TRUE);
        return;
    }
    if (failureNotice_.goesBack(args)) return;
    // A foreign page could dress a blob of its own up as anything.
    if (!mayNavigateTopLevel(narrow(uri.view()), host_.options.service) ||
        !mayFollow(uri.view(), startedByUser(args))) {
        args->put_Cancel(TRUE);
        return;
    }
    const bool own = isOwnOrigin(uri.view());
    if (own && !onOwnPage_ && !ownNavigation_) {
        // A page of the network cannot send the window to our pages.
        args->put_Cancel(TRUE);
        return;
    }
    ownNavigation_ = false;
    onOwnPage_ = own;
    failureNotice_.navigationStarting(args);
}

void View::addNavigationHandlers() {
    EventRegistrationToken token{};
    webView_->add_NavigationStarting(makeHandler<ICoreWebView2NavigationStartingEventHandler>(
                                         IID_ICoreWebView2NavigationStartingEventHandler,
                                         [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                             onNavigationStarting(args);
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
                noteActivation(startedByUser(args));
                if (isOwnOrigin(uri.view()) || !mayFollow(uri.view(), startedByUser(args))) args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);

    // The top-level page's address changes as its document is committed,
    // before it loads (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events):
    // the bar tells about the page from then on.
    webView_->add_SourceChanged(makeHandler<ICoreWebView2SourceChangedEventHandler>(
                                    IID_ICoreWebView2SourceChangedEventHandler,
                                    [this](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) {
                                        BOOL newDocument = FALSE;
                                        if (SUCCEEDED(args->get_IsNewDocument(&newDocument)) && newDocument)
                                            downloads_.pageChanged();
                                        CoTaskString uri;
                                        if (!window_ || FAILED(sender->get_Source(uri.put()))) return S_OK;
                                        siteBar_.pageChanged(window_, uri.view());
                                        fitWebView();
                                        return S_OK;
                                    })
                                    .get(),
                                &token);

    webView_->add_ContentLoading(makeHandler<ICoreWebView2ContentLoadingEventHandler>(
                                     IID_ICoreWebView2ContentLoadingEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                         args->get_NavigationId(&contentNavigation_);
                                         failureNotice_.contentLoading(args);
                                         documentLoading();
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);

    webView_->add_NavigationCompleted(
        makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                UINT64 id = 0;
                BOOL success = FALSE;
                args->get_NavigationId(&id);
                args->get_IsSuccess(&success);
                // A pop-up's first navigation that loaded nothing may be
                // a download reported before it starts
                // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417):
                // no page yet, nothing to show.
                if (role_ == ViewRole::PopUp && !hasPage_ && !success && id != contentNavigation_) {
                    failureNotice_.navigationCompleted(args);
                    return S_OK;
                }
                if (!downloadOnly_) hasPage_ = true;
                // A page that loads answers again.
                if (std::exchange(unresponsiveShown_, false)) {
                    notice_.hide();
                    fitWebView();
                }
                showWindow();
                failureNotice_.navigationCompleted(args);
                return S_OK;
            })
            .get(),
        &token);

    webView_->add_NewWindowRequested(makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                                         IID_ICoreWebView2NewWindowRequestedEventHandler,
                                         [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                             host_.newWindow(*this, args);
                                             return S_OK;
                                         })
                                         .get(),
                                     &token);

    // Downloads keep the web view's own interface; a name that exists is
    // never written over.
    if (const auto downloads = webView_.as<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        downloads->add_DownloadStarting(makeHandler<ICoreWebView2DownloadStartingEventHandler>(
                                            IID_ICoreWebView2DownloadStartingEventHandler,
                                            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                                onDownloadStarting(args);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
    }
}

// A pop-up whose first page turns into a download (an invoice opened in a
// new window) has nothing to show: its window stays hidden and its opener
// shows the download. Closing the web view could end the download (the
// runtime names "the user shut down the web view" as a reason one stops,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_download_interrupt_reason),
// and a closed page hears no more of it
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/5339): the
// window goes only once the download has ended.
void View::onDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
    CoTaskString path;
    if (SUCCEEDED(args->get_ResultFilePath(path.put())) && !path.view().empty()) {
        const std::wstring wanted(path.view());
        const std::wstring free = freeFileName(wanted);
        if (free != wanted) args->put_ResultFilePath(free.c_str());
    }
    if (!downloadMayStart(args)) return;
    if (role_ != ViewRole::PopUp || hasPage_ || downloadOnly_) return;
    ComPtr<ICoreWebView2DownloadOperation> download;
    if (FAILED(args->get_DownloadOperation(download.put())) || !download) return;
    downloadOnly_ = true;
    download_ = download;
    // The runtime's list of downloads opens over the opener instead.
    args->put_Handled(TRUE);
    host_.downloadForOpener(*this);
    EventRegistrationToken token{};
    download_->add_StateChanged(makeHandler<ICoreWebView2StateChangedEventHandler>(
                                    IID_ICoreWebView2StateChangedEventHandler,
                                    [this](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                                        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                                        sender->get_State(&state);
                                        if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
                                        download_.reset();
                                        destroyLater();
                                        return S_OK;
                                    })
                                    .get(),
                                &token);
}

void View::addPageHandlers() {
    EventRegistrationToken token{};
    webView_->add_ProcessFailed(makeHandler<ICoreWebView2ProcessFailedEventHandler>(
                                    IID_ICoreWebView2ProcessFailedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                        if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) onProcessFailed(kind);
                                        return S_OK;
                                    })
                                    .get(),
                                &token);

    webView_->add_ScriptDialogOpening(makeHandler<ICoreWebView2ScriptDialogOpeningEventHandler>(
                                          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                                          [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                                              onScriptDialog(args);
                                              return S_OK;
                                          })
                                          .get(),
                                      &token);

    webView_->add_PermissionRequested(makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
                                          IID_ICoreWebView2PermissionRequestedEventHandler,
                                          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                              onPermission(args);
                                              return S_OK;
                                          })
                                          .get(),
                                      &token);

    addNotificationHandler();

    if (role_ != ViewRole::PopUp) return;
    // A pop-up's title is its page's; the main window keeps the program's.
    webView_->add_DocumentTitleChanged(makeHandler<ICoreWebView2DocumentTitleChangedEventHandler>(
                                           IID_ICoreWebView2DocumentTitleChangedEventHandler,
                                           [this](ICoreWebView2* sender, IUnknown*) {
                                               CoTaskString title;
                                               if (!window_ || FAILED(sender->get_DocumentTitle(title.put())))
                                                   return S_OK;
                                               const std::wstring text = title.view().empty()
                                                                             ? widen(host_.options.title)
                                                                             : std::wstring(title.view());
                                               SetWindowTextW(window_, text.c_str());
                                               return S_OK;
                                           })
                                           .get(),
                                       &token);
    // The page's window.close(), which a script may do to the window it
    // opened
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_windowcloserequested).
    webView_->add_WindowCloseRequested(
        makeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                                                   [this](ICoreWebView2*, IUnknown*) {
                                                                       destroyLater();
                                                                       return S_OK;
                                                                   })
            .get(),
        &token);
}

}  // namespace shell::win32

namespace shell::win32 {

// The runtime's own notifications tell us nothing of a click; ours do. A
// runtime without the event (before 1.0.2739) keeps showing its own
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_24).
void View::addNotificationHandler() {
    const auto notifications = webView_.as<ICoreWebView2_24>(IID_ICoreWebView2_24);
    if (!notifications) return;
    EventRegistrationToken token{};
    notifications->add_NotificationReceived(
        makeHandler<ICoreWebView2NotificationReceivedEventHandler>(
            IID_ICoreWebView2NotificationReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
                onNotification(args);
                return S_OK;
            })
            .get(),
        &token);
}

// Handled must be set before any Report call, which otherwise fails, and
// cannot be taken back; the page's script waits for the handler only
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notificationreceivedeventargs.handled).
// A balloon that cannot be shown leaves the notification to the runtime.
void View::onNotification(ICoreWebView2NotificationReceivedEventArgs* args) {
    ComPtr<ICoreWebView2Notification> notification;
    if (!window_ || closing_ || FAILED(args->get_Notification(notification.put())) || !notification) return;
    CoTaskString title, body;
    notification->get_Title(title.put());
    notification->get_Body(body.put());
    if (!showBalloon(window_, notificationIcon_, title.view(), body.view())) return;
    notificationIcon_ = true;
    if (FAILED(args->put_Handled(TRUE)) || FAILED(notification->ReportShown())) return;
    // One balloon at a time: the one it replaced is gone for its page.
    if (const auto earlier = std::exchange(notification_, notification)) earlier->ReportClosed();
    // The page's own close() needs no report back
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notification.closerequested).
    EventRegistrationToken token{};
    notification->add_CloseRequested(makeHandler<ICoreWebView2NotificationCloseRequestedEventHandler>(
                                         IID_ICoreWebView2NotificationCloseRequestedEventHandler,
                                         [this](ICoreWebView2Notification* sender, IUnknown*) {
                                             if (sender == notification_.get()) dropNotification();
                                             return S_OK;
                                         })
                                         .get(),
                                     &token);
}

// The window comes first, so that the page's click handler finds itself
// in front, as in a browser.
void View::notificationClicked() {
    const auto clicked = std::exchange(notification_, {});
    if (!clicked) return;
    dropNotification();
    bringToFront();
    clicked->ReportClicked();
}

void View::dropNotification() {
    notification_.reset();
    if (std::exchange(notificationIcon_, false) && window_) removeIcon(window_);
}

}  // namespace shell::win32
