#pragma once

// One web view in a top-level window of its own. The main window and every
// pop-up are made the same way and behave the same way: links, downloads,
// permissions, the foreign-site bar, the notice for a page that cannot be
// loaded, recovery from a crashed page, and the question before leaving.

#include <chrono>
#include <deque>
#include <functional>

#include "download_allowance.h"
#include "user_action.h"
#include "win32_parts.h"

namespace shell::win32 {

class View;

enum class ViewRole { Main, PopUp };

// The page's notifications show as a balloon of an icon the view's window
// puts in the notification area; the icon reports to the window with this
// message, wParam the icon's id and lParam's low word the event
// (NIN_BALLOONUSERCLICK when the user clicks the balloon).
constexpr UINT notificationIconMessage = WM_APP + 16;
constexpr UINT notificationIconId = 1;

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
    // The page asks for a new window; the handler decides, as the args allow.
    std::function<void(View&, ICoreWebView2NewWindowRequestedEventArgs*)> newWindow;
    // The browser's process ended and took the web view with it; `again`
    // when it did so shortly before too.
    std::function<void(View&, bool again)> browserGone;
    // Starts the main window's first page (again: nothing had loaded).
    std::function<void(View&)> startPage;
    // A pop-up's first page turned into a download: its opener shows it.
    std::function<void(View&)> downloadForOpener;
    // The user closes the view's window (its close box, Alt+F4).
    std::function<void(View&)> closeAsked;
    // The view's window became the active one.
    std::function<void(View&)> activated;
    // The view's window is being destroyed.
    std::function<void(View&)> gone;
};

class View {
public:
    View(ViewHost& host, ViewRole role, int id, int opener = 0);
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View();

    // The hidden top-level window at `frame`, with `menu` when given (the
    // window destroys it with itself).
    Error createWindow(const std::wstring& title, const RECT& frame, HMENU menu);
    // Takes the controller the environment made for this window: settings and
    // handlers are in place when it returns, before the page's first document.
    HRESULT attach(ICoreWebView2Controller* controller);
    // Answers our origin's requests; after the web view took its content.
    HRESULT watchRequests(ICoreWebView2Environment* environment);
    // Lets go of a web view that has gone (its browser process ended).
    void detach();

    // Asks the page whether it may go, then closes the window; `decided`
    // hears whether the window went (false: the user stayed).
    void requestClose(std::function<void(bool gone)> decided = {});
    // Closes at once, asking nobody.
    void closeNow();
    void reload();
    void toggleMaximise();
    // Opens the runtime's list of downloads over this window.
    void showDownloads();
    // Follows a link to another application by the link rules, as a click in this page.
    void followLink(std::wstring_view uri, bool userInitiated);
    // Brings the window to the front with the focus in the page.
    void bringToFront();
    // Whether what the page asks for now may come about without a question:
    // the user started it and their action has not brought one about yet.
    bool takeEffect(Effect effect, bool userInitiated);
    // Takes a key message meant for a bar's button: Tab goes on to the next
    // button or into the page, the dialog keys press buttons. False for
    // every other message.
    bool barKey(MSG& message);

    int id() const { return id_; }
    int opener() const { return opener_; }
    ViewRole role() const { return role_; }
    HWND window() const { return window_; }
    ICoreWebView2* webView() const { return webView_.get(); }
    ICoreWebView2Controller* controller() const { return controller_.get(); }
    bool closing() const { return closing_; }
    bool loaded() const { return loaded_; }
    // The page that opens first is ours: it may load our origin once.
    void expectOwnPage() { ownNavigation_ = true; }
    // A dialog's owner: the window while it is shown.
    HWND dialogOwner() const { return window_ && IsWindowVisible(window_) ? window_ : nullptr; }
    // Shows the window, also before its first page, e.g. for a notice.
    void showWindow();

private:
    static constexpr UINT_PTR leaveTimer = 1;
    // How long a page may take to answer whether it can be left before the user is asked.
    static constexpr UINT leaveGraceMs = 5000;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void fitWebView();
    void configure();
    void addNavigationHandlers();
    void addPageHandlers();
    void onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    void onDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
    void keyActed();
    void noteActivation(bool userInitiated);
    bool downloadMayStart(ICoreWebView2DownloadStartingEventArgs* args);
    void settleDownloads(bool allowed);
    bool mayFollow(std::wstring_view uri, bool userInitiated);
    void handOff(const std::string& uri);
    void askToOpen(const std::string& uri);
    void onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void reloadPage();
    void onKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    void onScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    void onPermission(ICoreWebView2PermissionRequestedEventArgs* args);
    void addNotificationHandler();
    void onNotification(ICoreWebView2NotificationReceivedEventArgs* args);
    void notificationClicked();
    void dropNotification();
    void ask(std::function<void()> question);
    void askNext();
    void askWhetherToWait();
    void leaveDecided(bool gone);
    void showUnresponsive();
    void documentLoading();
    std::vector<HWND> barStops() const;
    bool onMoveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason);
    void destroyLater();

    ViewHost& host_;
    const ViewRole role_;
    const int id_;
    const int opener_;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    bool loaded_ = false;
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
    // The page answered this close's beforeunload: its question is the one asked.
    bool pageAnswered_ = false;
    // The question whether to close a silent page, while it is open.
    HWND silenceQuestion_ = nullptr;
    // The user chose to stay: the page's navigation away must not go ahead.
    bool stayed_ = false;
    // The notice for a page that does not respond is shown.
    bool unresponsiveShown_ = false;
    // The page was reloaded after its process ended: the next document says so.
    bool reloadedAfterCrash_ = false;
    std::function<void(bool)> leaveDecided_;
    // A pop-up whose first page became a download: hidden until it ends.
    bool downloadOnly_ = false;
    // The latest navigation that loaded content (a page or the runtime's error page).
    UINT64 contentNavigation_ = 0;
    ComPtr<ICoreWebView2DownloadOperation> download_;
    KeyRouter keys_;
    // The menu was opened from the keyboard while the page had the focus.
    bool menuByKeyboard_ = false;
    // The bar's button that had the focus as the window went inactive.
    HWND barFocus_ = nullptr;
    // Questions to the user, asked one at a time from the window's loop.
    std::deque<std::function<void()>> questions_;
    // A link question is open or waiting.
    bool linkQuestion_ = false;
    bool asking_ = false;
    NoticeBar notice_;
    ForeignSiteBar siteBar_;
    LoadFailureNotice failureNotice_;
    // When the page's process, and the browser's, last ended.
    std::chrono::steady_clock::time_point pageFailed_{}, browserFailed_{};
    // The page's latest notification, the one the balloon shows; its icon is
    // in the notification area while there is one.
    ComPtr<ICoreWebView2Notification> notification_;
    bool notificationIcon_ = false;
    // What the user's latest action has brought about, and when it began
    // (win32_view_actions.cpp); downloads beyond it wait for the answer.
    UserAction userAction_;
    std::chrono::steady_clock::time_point actedAt_{};
    DownloadAllowance downloads_;
    std::vector<std::shared_ptr<Deferred<ICoreWebView2DownloadStartingEventArgs>>> heldDownloads_;
};

// Whether a navigation or new-window request came from the user's gesture;
// a runtime that cannot say counts as the page's own script.
template <typename Args>
bool startedByUser(Args* args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
}

// Hands `url` to the user's browser: http and https only.
void openInBrowser(std::wstring_view url);

}  // namespace shell::win32
