#pragma once

// One web view in a top-level window of its own. The main window and every
// pop-up are made the same way and behave the same way. The view holds the
// window, the web view and the bars, and wires the web view's events to its
// parts, each a record of its own: the links (win32_link_routing), the
// keyboard (win32_keys), what the page does by itself (win32_page_events),
// downloads (win32_downloads) and the question before closing
// (win32_close_question).

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com_handles.h"
#include "shell.h"
#include "webview_handlers.h"
#include "win32_close_question.h"
#include "win32_desktop.h"
#include "win32_downloads.h"
#include "win32_foreign_site_bar.h"
#include "win32_keys.h"
#include "win32_link_routing.h"
#include "win32_load_failure_notice.h"
#include "win32_menu_bar.h"
#include "win32_notice_bar.h"
#include "win32_page_events.h"
#include "win32_questions.h"

namespace shell::win32 {

class View;

enum class ViewRole { Main, Popup };

// What a view needs from the application around it; every decision it
// takes comes from `options` and the shell's neutral rules.
struct ViewHost {
    const Options& options;
    const Desktop& desktop;
    const MenuBar& menu;
    RetrySignals retry;
    // Runs `work` on the window's thread once the current event has been handled.
    std::function<void(std::function<void()>)> later;
    // A command of the menu, chosen in the view's window or by a key in its page.
    std::function<void(View&, UINT command)> command;
    // The page asks for a window of ours, as the rules allow: a pop-up of
    // `opener` for the request, as its args and features say.
    std::function<void(View& opener, ICoreWebView2NewWindowRequestedEventArgs*, ICoreWebView2WindowFeatures*)>
        openPopup;
    // The browser's process ended and took the web view with it; `again`
    // when it did so shortly before too.
    std::function<void(View&, bool again)> browserGone;
    // Starts the main window's first page (again: nothing had loaded).
    std::function<void(View&)> startPage;
    // A pop-up's first page turned into a download: the view that shows it instead.
    std::function<View&(View& popup)> downloadsGoTo;
    // The user asks to close the view's window (its close box, Alt+F4).
    std::function<void(View&)> closeAsked;
    // The view's window has gone.
    std::function<void(View&)> closed;
    // The desktop session is to end (WM_QUERYENDSESSION's flags): whether it may.
    std::function<bool(View&, LPARAM flags)> queryEndSession;
    // The session ends now, or (false) its end was cancelled.
    std::function<void(View&, bool ending)> endSession;
    // A download of the view's has ended.
    std::function<void(View&)> downloadsEnded;
    // The names of every window's downloads under way.
    NamesInUse downloadNames{};
};

class View {
public:
    View(ViewHost& host, ViewRole role, int id, int opener = 0);
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View();

    // The hidden top-level window at `frame`, with `menu` when given (the
    // window destroys it with itself).
    [[nodiscard]] Error createWindow(const std::wstring& title, const RECT& frame, HMENU menu);
    // Sizes the window to `size` (device-independent pixels) by its monitor's
    // DPI, centred in that monitor's work area and fitted into it.
    void place(Size size);
    // Takes the controller the environment made for this window: settings and
    // handlers are in place when it returns, before the page's first document.
    [[nodiscard]] HRESULT attach(ICoreWebView2Controller* controller);
    // Answers our origin's requests; after the web view took its content.
    [[nodiscard]] HRESULT watchRequests(ICoreWebView2Environment* environment);
    // Keeps `event`'s handler registered for as long as the web view is this one.
    void holdEvent(EventSubscription event) { events_.push_back(std::move(event)); }
    // Lets go of a web view that has gone (its browser process ended).
    void detach();

    // Asks the page whether it may go, then closes the window; `decided`
    // hears whether the window closed (false: the user stayed).
    void askToClose(std::function<void(bool closed)> decided = {});
    // Closes at once, asking nobody.
    void closeNow();
    void reload();
    void toggleMaximise();
    // Opens the runtime's list of downloads over this window.
    void showDownloads();
    // Brings the window to the front with the focus in the page.
    void bringToFront();
    // Shows the window, also before its first page, e.g. for a notice.
    void showWindow();
    // Takes a key message meant for a bar's button (win32_keys.h).
    bool barKey(MSG& message) { return keys_.barKey(message); }
    // The page that opens first is ours: it may load our origin once.
    void expectOwnPage() { links_.expectOwnPage(); }
    // A pop-up asked for by `opener`'s frame at `creator` (its address):
    // one user action counts across both, and the pop-up's first blank page
    // is that frame's.
    void openedFrom(View& opener, std::wstring creator);
    // A pop-up made for a request for `uri`: shown on its first content,
    // or when none has come after a moment (win32_view.cpp).
    void awaitFirstContent(std::wstring_view uri);
    // A pop-up whose page asked for the size of its content keeps that
    // size as our bars come and go: the window grows by them instead.
    void keepContentSize() { keepsContentSize_ = true; }
    // The start page's probe of `server` failed: whose fault, and when to try again.
    void loaderProbeFailed(const std::string& server, std::function<void(std::string)> reply) {
        failureNotice_.probeFailed(server, std::move(reply));
    }

    // ---- For the view's parts.

    // Runs `work` from the window's loop once the current event has been
    // handled, unless the window has gone by then.
    void later(std::function<void()> work);
    // Destroys the window once out of the web view's handler.
    void destroyLater();
    // The notice bar above the page, and the page's room taken back. A
    // notice about the page goes with the next document; one that lasts
    // (`lasting`) stays until the user closes it or another takes its place.
    void showNotice(const std::string& text, std::vector<NoticeAction> actions = {}, BarKind kind = BarKind::warning,
                    bool lasting = false);
    void hideNotice();
    bool noticeShown() const { return notice_.visible(); }
    bool noticeLasts() const { return noticeLasts_ && notice_.visible(); }
    // The page once more: reloaded, or the main window's first page when
    // nothing had loaded yet.
    void reloadPage();
    // A top-level navigation goes ahead.
    void navigationGoes() { navigating_ = true; }

    ViewHost& host() const { return host_; }
    const UserActivity& activity() const { return activity_; }
    const Options& options() const { return host_.options; }
    int id() const { return id_; }
    int opener() const { return opener_; }
    ViewRole role() const { return role_; }
    HWND window() const { return window_; }
    ICoreWebView2* webView() const { return webView_.get(); }
    ICoreWebView2Controller* controller() const { return controller_.get(); }
    // From WM_DESTROY on: the window is going, whatever the web view reports.
    bool closing() const { return closing_; }
    // The window has been shown.
    bool loaded() const { return loaded_; }
    // A page has been loaded that a close must ask first.
    bool hasPage() const { return hasPage_; }
    bool downloadOnly() const { return downloads_.downloadOnly(); }
    // The downloads that closing the window would cancel.
    std::size_t runningDownloads() const { return downloads_.running(); }
    // The runtime asks whether the page may download more (win32_downloads.h).
    void automaticDownloadsAsked(ICoreWebView2PermissionRequestedEventArgs* args) {
        downloads_.automaticDownloadsAsked(args);
    }
    // A dialog's owner: the window while it is shown.
    HWND dialogOwner() const { return window_ && IsWindowVisible(window_) ? window_ : nullptr; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void limitSize(MINMAXINFO* limits) const;
    void destroyed();
    void fitWebView();
    void configure();
    void listen();
    void sourceChanged(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args);
    void contentLoading(ICoreWebView2ContentLoadingEventArgs* args);
    void navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
    void titleChanged(ICoreWebView2* sender);
    void sized(WPARAM kind);
    bool isFirstContent() const;
    void firstContentOverdue();
    [[nodiscard]] HRESULT answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args);

    ViewHost& host_;
    const ViewRole role_;
    const int id_;
    const int opener_;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    bool loaded_ = false;
    bool closing_ = false;
    bool hasPage_ = false;
    // The latest navigation that loaded content (a page or the runtime's error page).
    UINT64 contentNavigation_ = 0;
    // Its content is the runtime's error page, and no NavigationStarting of
    // ours announced it: the runtime's own, in place of a crashed page.
    bool runtimesOwnPage_ = false;
    // A top-level navigation has gone ahead and not completed yet.
    bool navigating_ = false;
    // The window is minimised, its web view told it is hidden.
    bool minimised_ = false;
    // A pop-up for a blank window, which its opener writes into.
    bool blankAsked_ = false;
    bool keepsContentSize_ = false;
    // The bars' height above the page as last fitted.
    int barsHeight_ = 0;
    // Shows a pop-up that no content has shown yet.
    std::shared_ptr<void> firstContentDue_;
    NoticeBar notice_;
    bool noticeLasts_ = false;
    ForeignSiteBar siteBar_;
    LoadFailureNotice failureNotice_;
    Questions questions_;
    UserActivity activity_;
    Keys keys_;
    CloseQuestion closeQuestion_;
    LinkRouting links_;
    PageEvents pageEvents_;
    Downloads downloads_;
    // The web view's handlers, taken back when it goes; after the parts,
    // so that they go first.
    std::vector<EventSubscription> events_;
};

}  // namespace shell::win32
