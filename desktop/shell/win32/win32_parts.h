#pragma once

// Pieces of the Win32 + WebView2 backend, each in a file of its own.

// First: the others need the types it defines.
#include <windows.h>

#include <WebView2.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com_handles.h"
#include "load_failure_page.h"
#include "shell.h"
#include "wide_text.h"

namespace shell::win32 {

// Our texts are UTF-8, Windows' are UTF-16.
inline std::wstring widen(std::string_view utf8) { return brikolt::wideFromUtf8(utf8); }
inline std::string narrow(std::wstring_view utf16) { return brikolt::utf8FromWide(utf16); }

// The window's own origin: answered in-process, never on the network
// (".localhost" names never leave the machine).
inline constexpr std::wstring_view originUri = L"http://brikolt.localhost/";
inline constexpr std::wstring_view originFilter = L"http://brikolt.localhost/*";

// Whether `uri` is a page or resource of the window's own origin.
bool isOwnOrigin(std::wstring_view uri);
// Whether `uri` may go to the user's browser: http and https only.
bool isWebAddress(std::wstring_view uri);

// The asset service's view of an address of the window's own origin.
Request assetRequest(std::wstring_view uri, std::wstring_view method);
// Answers one request the web view filtered for the window's own origin:
// from the asset service when `allowed`, else with 403.
HRESULT answerAssetRequest(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                           const AssetOptions& assets, bool allowed);

// An event's args kept past its handler, with their deferral: the runtime
// waits for the answer until the deferral completes. Modal UI must not run
// inside a handler, which would then stay on the stack for as long as the
// user takes (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/threading-model#reentrancy).
// Completes when let go, so a page is never left waiting.
template <typename Args>
class Deferred {
public:
    explicit Deferred(Args* args) : args_(ComPtr<Args>::share(args)) {
        // Without a deferral the runtime has read the answer as the handler returned.
        if (FAILED(args->GetDeferral(deferral_.put()))) deferral_.reset();
    }
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    ~Deferred() { complete(); }

    Args* get() const { return args_.get(); }
    Args* operator->() const { return args_.get(); }
    // Hands the answer set on the args to the runtime.
    void complete() {
        if (const auto deferral = std::exchange(deferral_, {})) deferral->Complete();
    }

private:
    ComPtr<Args> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
};

// What the window does with a page's request for a permission: notifications
// for the origins `options` lists, a question for a page that starts several
// downloads by itself, a refusal for everything else.
enum class PermissionAnswer { allow, deny, ask };
PermissionAnswer permissionAnswer(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring_view uri, const Options& options);
// The site a permission's question names: the requesting origin's host.
std::string permissionSite(std::wstring_view uri);

// ---- The web-view runtime, behind one seam so tests can stand in for it.

struct WebViewRuntime {
    // Why the runtime cannot be reached at all (its loader library missing);
    // empty when it can.
    Error unavailable;
    // Version text of the installed runtime; empty when there is none.
    std::function<std::wstring()> installedVersion;
    // Starts creating the environment for the profile folder; the handler
    // is called on the calling thread.
    std::function<HRESULT(const std::wstring& profileFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
        createEnvironment;
};

// The runtime as the loader library beside the executable finds it; the
// functions report a missing library as a missing runtime.
WebViewRuntime loaderRuntime();

// The first runtime with everything the window's guarantees rest on: the
// page keeps its unsaved work when the user stays (its beforeunload answer
// heard from 115, the cancelled leave navigation from 121), requests for our
// origin from frames of other origins and workers filtered (122; its SDK's
// release notes name 122.0.2365.46), a download permission asked each time
// (112).
inline constexpr std::wstring_view minimumRuntimeVersion = L"122.0.2365.46";

// Compares dotted version texts number by number; a missing or unreadable
// part counts as 0.
bool versionAtLeast(std::wstring_view version, std::wstring_view minimum);

// ---- The runtime check and its installer.

enum class InstallStage { Downloading, Verifying, Installing };
using StageReport = std::function<void(InstallStage)>;
using InstallWork = std::function<Error(const StageReport& report)>;

// What the user reads while a stage runs.
std::string installStageText(InstallStage stage);
// Runs `work` on a thread of its own while a task dialog shows its stage;
// the dialog's loop keeps the program responsive. Its error, or one saying
// the user cancelled the wait.
Error runWithProgress(const std::string& title, const InstallWork& work);
// What a failed signature check tells the user: the revocation servers out
// of reach is not the same as a wrong signature.
Error signatureErrorText(LONG status);

struct InstallOptions {
    // Where the runtime's online installer comes from.
    std::string bootstrapperUrl;
    std::chrono::milliseconds downloadTimeout{120000};
    std::size_t maxDownload = 32u << 20;
    // Asks the user a question (no window exists yet).
    std::function<DialogAnswer(const DialogOptions&)> ask;
    // Refuses a downloaded file that is not signed by the runtime's publisher.
    std::function<Error(const std::wstring& file)> verify;
    std::chrono::milliseconds installTimeout{std::chrono::minutes(10)};
    // Shows the work's progress while it runs; runs it inline when empty.
    std::function<Error(const std::string& title, const InstallWork& work)> progress;
};

// The runtime's own online installer, the Windows dialogs and the
// publisher's signature check.
InstallOptions defaultInstallOptions();

// Checks the installed runtime and, with the user's consent, installs it.
// An error means the window cannot open.
Error ensureRuntime(const WebViewRuntime& runtime, const InstallOptions& install, const std::string& title);

// Checks the file's Authenticode signature up to a trusted root, and that
// its signer's name is `signer`.
Error verifySigner(const std::wstring& file, std::wstring_view signer);

// ---- Menu bar and shortcuts.

struct KeyChord {
    UINT key = 0;  // virtual key
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The menu model as a Win32 menu bar and accelerator table. Command ids
// index `items`; the model must outlive this.
class MenuBar {
public:
    explicit MenuBar(const Menu& menu);
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;
    ~MenuBar();

    // Hands the menu to the window, which destroys it with itself.
    HMENU attach();
    HACCEL accelerators() const { return accelerators_; }
    // The item a command id names, or null.
    const MenuItem* item(UINT command) const;
    // The command a key chord fires, or 0.
    UINT commandFor(const KeyChord& chord) const;
    // Whether Alt and `key` (a virtual key) open one of the bar's menus.
    bool opensMenu(UINT key) const;
    static constexpr UINT firstCommand = 1000;

private:
    HMENU bar_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<const MenuItem*> items_;
    std::vector<std::pair<KeyChord, UINT>> chords_;
    // The access keys of the bar's entries, in lower case.
    std::string menuKeys_;
};

// The chord of an accelerator of the model; key 0 when Windows cannot show it.
KeyChord chordOf(const Accelerator& accelerator);
// "Ctrl+R" and the like, as menu labels show it.
std::wstring chordLabel(const KeyChord& chord);

// ---- Keys pressed while the page has the focus.

enum class KeyAction { None, Swallow, Command, MenuBar, SystemMenu, Back, Forward };

struct KeyStep {
    KeyAction action = KeyAction::None;
    UINT command = 0;    // for Command
    wchar_t letter = 0;  // for MenuBar: the access key of the menu to open; none for the bar itself
};

struct KeyPress {
    UINT key = 0;  // virtual key
    bool released = false;
    bool repeat = false;  // held down: the key was down before
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// Turns the web view's key events into the window's actions, one per press.
class KeyRouter {
public:
    KeyStep route(const KeyPress& press, const MenuBar& menu);

private:
    // Alt went down and nothing else since.
    bool altAlone_ = false;
};

// ---- Where the window opens.

// The window's frame for a size in pixels (0 for "not given"), centred in
// the work area and never larger than it.
RECT placeInWorkArea(const RECT& work, SIZE wanted);
// The smallest frame the user may size the window to, within the work area.
SIZE minimumInWorkArea(const RECT& work, SIZE minimum);

// ---- Bars across the top of the window.

// What a bar tells: news, something to heed, or a failure. Each kind has
// its colours and its system icon.
enum class BarKind { info, warning, danger };

struct BarColours {
    COLORREF background;
    COLORREF text;
};

// A bar's colours for `kind`: the same as the Linux window's, or the
// system's own while a contrast theme is on.
BarColours barColours(BarKind kind);

// A button of a notice bar and what it does; the bar stays unless that hides it.
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

class NoticeBar {
public:
    // With `closed`, the bar has a "Zavřít" button of its own after the
    // actions, which hides it and then calls `closed`.
    explicit NoticeBar(std::function<void()> closed = {}) : closed_(std::move(closed)) {}
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;
    ~NoticeBar();

    // Shows `text` in `parent` with a button for each action, at its end, in
    // the look of `kind`.
    void show(HWND parent, const std::string& text, std::vector<NoticeAction> actions, BarKind kind = BarKind::warning);
    void hide();
    bool visible() const;
    // Lays the bar out at the top of `client`; the height it takes (0 hidden).
    int place(const RECT& client, UINT dpi);
    // The buttons Tab reaches, in order; none while hidden.
    std::vector<HWND> tabStops() const;
    // Whether `window` is one of the bar's own.
    bool holds(HWND window) const { return bar_ && window && IsChild(bar_, window); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void useFont(UINT dpi);
    void useIcon(UINT dpi);
    HBRUSH brush(COLORREF colour);
    std::function<void()> closed_;
    HWND bar_ = nullptr;
    HWND icon_ = nullptr;
    HWND label_ = nullptr;
    std::vector<HWND> buttons_;
    HWND close_ = nullptr;
    HFONT font_ = nullptr;
    UINT fontDpi_ = 0;
    HICON image_ = nullptr;  // the icon's, for iconKind_ at iconDpi_
    BarKind iconKind_ = BarKind::info;
    UINT iconDpi_ = 0;
    std::vector<NoticeAction> actions_;
    BarKind kind_ = BarKind::warning;
    HBRUSH brush_ = nullptr;
    COLORREF brushColour_ = CLR_INVALID;
};

// A bar above the page while the window shows a top-level page outside the
// service: it names the host and says when the connection is not secure, or
// that nothing vouches for the page's origin, with "Otevřít v prohlížeči"
// (to `openInBrowser`; not for a page of no web origin) and "Zpět do
// služby" (to `navigate`: the service's page last shown, or its first
// page). It only informs; which navigations go is the view's.
class ForeignSiteBar {
public:
    ForeignSiteBar(const ServiceOptions& service, std::function<void(const std::wstring&)> openInBrowser,
                   std::function<void(const std::wstring&)> navigate);
    ForeignSiteBar(const ForeignSiteBar&) = delete;
    ForeignSiteBar& operator=(const ForeignSiteBar&) = delete;

    // The top-level page is now `uri`; empty when the window shows no page
    // of the network (a navigation failed: the runtime's error page).
    void pageChanged(HWND parent, std::wstring_view uri);
    int place(const RECT& client, UINT dpi) { return bar_.place(client, dpi); }
    bool visible() const { return bar_.visible(); }
    const NoticeBar& bar() const { return bar_; }

private:
    const ServiceOptions& service_;
    std::function<void(const std::wstring&)> openInBrowser_;
    std::function<void(const std::wstring&)> navigate_;
    // Shown for as long as the page is: no close button.
    NoticeBar bar_;
    std::wstring page_;         // the foreign page while the bar shows
    std::wstring lastService_;  // the service's page last shown
    bool committed_ = false;    // the window has committed its first page
};

// ---- Message dialogs.

// Shows a task dialog with the given labels, modal to `owner` when given,
// and waits for the answer. `shown`, when given, holds the dialog's window
// while it is open: closing that answers as the cancel button does.
DialogAnswer runMessageDialog(HWND owner, const DialogOptions& dialog, HWND* shown = nullptr);

// A function of common controls 6, found at run time so that a process
// without them gets an error rather than failing to start; null when missing.
template <typename Function>
Function commonControl(const char* name) {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    if (!controls) controls = LoadLibraryW(L"comctl32.dll");
    return controls ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(controls, name))) : nullptr;
}

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
inline TaskDialogFunction taskDialog() { return commonControl<TaskDialogFunction>("TaskDialogIndirect"); }

// Asks for a line of text, modal to `owner`, starting from `initial`; what
// was typed on "OK", nothing on "Zrušit".
std::optional<std::wstring> runPromptDialog(HWND owner, const std::wstring& title, const std::wstring& message,
                                            const std::wstring& initial);
// The prompt's text field, as a test finds it.
inline constexpr int promptFieldId = 100;

// Answers a page's alert, confirm and prompt with our dialogs, in Czech,
// from the window's loop (never inside the event's handler); false when it is
// the page's beforeunload, which is the window's to ask.
bool answerScriptDialog(HWND owner, const std::string& title, ICoreWebView2ScriptDialogOpeningEventArgs* args);

// ---- The desktop's handlers for addresses.

struct Desktop {
    // Hands `uri` to the handler registered for its scheme; false when none took it.
    std::function<bool(const std::wstring& uri)> open;
    // The name of the application that handles `scheme`; empty for none.
    std::function<std::string(const std::string& scheme)> handlerName;
};

// Windows' own: the shell's handlers and their registered names.
Desktop systemDesktop();

// ---- A page of the service that could not be loaded.

// What the window waits on before loading such a page again: the system's
// word that the network changed, and a timer. Tests stand in for both.
struct RetrySignals {
    // Calls `changed`, on any thread, whenever the system's network
    // configuration changes, until the result is let go.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchNetwork;
    // Calls `due` from this thread's message loop once `delay` has passed,
    // unless the result has been let go before.
    std::function<std::shared_ptr<void>(std::chrono::seconds delay, std::function<void()> due)> after;
};

// Windows' own: IP interface and address changes, and a thread timer.
RetrySignals systemRetrySignals();

// What a failed navigation's status says about the server; none for
// failures of other kinds (stopped on purpose, a bad answer, an aborted one).
std::optional<LoadFailure> loadFailureOf(COREWEBVIEW2_WEB_ERROR_STATUS status);

// Shows the notice in place of the runtime's error page when a top-level
// page of the service cannot be loaded, and loads it again by itself.
class LoadFailureNotice {
public:
    explicit LoadFailureNotice(RetrySignals signals) : signals_(std::move(signals)) {}
    LoadFailureNotice(const LoadFailureNotice&) = delete;
    LoadFailureNotice& operator=(const LoadFailureNotice&) = delete;

    // Starts watching the network; `post` hands work to the window's thread.
    void start(std::function<void(std::function<void()>)> post);
    // Stops watching and waiting; nothing is retried after.
    void stop();
    // The web view to show the notice in; null once it has gone.
    void attach(ICoreWebView2* view);
    // A top-level navigation that goes ahead.
    void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    // Takes the insecure notice's "Zpět" as a step back in the history,
    // cancelling the link's own navigation; false for every other.
    bool goesBack(ICoreWebView2NavigationStartingEventArgs* args);
    void contentLoading(ICoreWebView2ContentLoadingEventArgs* args);
    void navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
    // Answers the request that loads the notice; false for every other.
    bool answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args);

private:
    void show(LoadFailure failure, const std::wstring& uri);
    void pageShown(const std::wstring& uri);
    void stopServing();
    void wait();
    void retry();

    RetrySignals signals_;
    std::shared_ptr<void> network_, timer_;
    ComPtr<ICoreWebView2> view_;
    // The latest top-level navigation that went ahead, until it completes.
    UINT64 current_ = 0;
    std::wstring currentUri_;
    bool loading_ = false;
    // The runtime loaded its error page for the current navigation.
    bool errorPage_ = false;
    std::wstring failedUri_;
    // The top-level pages the view showed last and before that, as far as
    // navigations tell (the runtime keeps its history to itself).
    std::wstring shownUri_, shownBefore_;
    // Where the insecure notice's "Zpět" leads; empty for nowhere.
    std::wstring backUri_;
    // The notice on its way: answered from here while the filter stands.
    std::optional<LoadFailure> serving_;
    std::wstring servingFilter_;
    UINT64 noticeNavigation_ = 0;
    // What the view shows; none while it shows a page.
    std::optional<LoadFailure> shown_;
    int attempt_ = 0;
};

// ---- The window.

// Opens the window on the given runtime and runs it until it is closed;
// links to other applications go to `desktop`, failed pages are retried on `retry`.
Error runWindow(const Options& options, const WebViewRuntime& runtime, const Desktop& desktop = systemDesktop(),
                const RetrySignals& retry = systemRetrySignals());

}  // namespace shell::win32
