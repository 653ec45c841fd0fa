#pragma once

// The web view itself: what the program may call, and what a page or the
// user does to it (defined in fake_webview_page.h), raised as the runtime
// raises its events.

#include "fake_downloads.h"
#include "fake_event_args.h"
#include "fake_notifications.h"
#include "fake_request_filters.h"
#include "fake_resources.h"
#include "fake_webview_events.h"
#include "leave_query.h"
#include "win32_text.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// How the runtime starts a pop-up's web view once its new-window request
// has been answered: with nothing for the initial about:blank, as the HTML
// standard has it (https://github.com/whatwg/html/issues/6869), or with a
// navigation completed for it first, successful or, since runtime 136,
// failed (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2710,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/2751,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/5257).
enum class PopUpStart { quiet, blankCompletes, blankFails };

inline std::vector<IID> webViewInterfaces(Profile profile) {
    std::vector<IID> iids = {IID_ICoreWebView2,    IID_ICoreWebView2_2,  IID_ICoreWebView2_3,  IID_ICoreWebView2_4,
                             IID_ICoreWebView2_5,  IID_ICoreWebView2_6,  IID_ICoreWebView2_7,  IID_ICoreWebView2_8,
                             IID_ICoreWebView2_9,  IID_ICoreWebView2_10, IID_ICoreWebView2_11, IID_ICoreWebView2_12,
                             IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15, IID_ICoreWebView2_16,
                             IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19, IID_ICoreWebView2_20,
                             IID_ICoreWebView2_21, IID_ICoreWebView2_22};
    if (profile == Profile::runtime122) return iids;
    for (const IID& iid : {IID_ICoreWebView2_23, IID_ICoreWebView2_24}) iids.push_back(iid);
    return iids;
}

class WebView final : public Fake<StubICoreWebView2_24>, public WebViewEvents {
public:
    WebView(Profile profile, Poster poster)
        : Fake(webViewInterfaces(profile)), settings(make<Settings>()), post_(std::move(poster)) {}

    ComPtr<Settings> settings;
    std::wstring source = L"about:blank";
    // The document shown, when the program answered its request; empty
    // for one from the network.
    std::string page;
    std::vector<std::wstring> navigations;
    UINT64 lastNavigationId = 0;
    int reloads = 0;
    std::vector<Filter> filters;
    std::vector<std::wstring> scripts;
    // Scripts whose completion has been reported; navigating before then
    // leaves the first document without them.
    std::size_t scriptsReady = 0;
    std::vector<std::wstring> posted;
    // Addresses that went on to the network, no filter of ours covering them.
    std::vector<std::wstring> network;
    // How many scripts were ready when each navigation started.
    std::vector<std::size_t> scriptsAtNavigation;
    bool closed = false;
    // Notifications the runtime showed itself, nobody having handled them.
    int runtimeNotifications = 0;
    // The environment that made it: a new window must share its opener's.
    const void* environment = nullptr;
    std::wstring title;
    // Times the runtime's list of downloads was opened over this web view.
    int downloadDialogs = 0;
    // Windows the runtime opened by itself, out of the program's reach.
    int runtimeWindows = 0;
    // The last download started and how its args were left, and every one.
    ComPtr<DownloadArgs> lastDownload;
    std::vector<ComPtr<DownloadArgs>> downloads;
    // Every download still under way ends, completed.
    void finishDownloads() {
        for (const auto& d : downloads) {
            if (d->operation->state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                d->operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        }
    }
    // Downloads as the runtime read their args: going on, or cancelled.
    int downloadsSaved = 0, downloadsCancelled = 0;
    Leaving leaving = Leaving::letsGo;
    // Whether the navigations and new-window requests raised next come from
    // a user's gesture or from the page's own script (IsUserInitiated,
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs).
    bool userInitiated = true;
    // The frame whose script or link asks for the next new windows; empty:
    // the top page.
    std::wstring requestingFrame;
    // The page's transient activation: a click or a key of the user's in the
    // page gives it, and a window the page opens uses it up, by a link with
    // a target as by window.open, as the runtime's engine does
    // (https://github.com/whatwg/html/issues/10108), so that IsUserInitiated
    // holds for one new-window request per gesture.
    // A page starts with the gesture that brought it.
    bool activation = true;
    // Downloads the runtime lets go before it holds the next one back and
    // asks (MULTIPLE_AUTOMATIC_DOWNLOADS, "requested when multiple downloads
    // are triggered in quick succession",
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_permission_kind;
    // also for one click that starts several,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/2998): one for
    // the page, one again after each gesture of the user's.
    int downloadsUnasked = 1;
    // How the pop-ups this web view's page opens start, and how their first
    // navigation goes when the test says (a download, say); else it loads a page.
    PopUpStart popUpsStart = PopUpStart::quiet;
    std::function<void(WebView& popUp, const std::wstring& uri)> popUpGoes;
    // Filters a pop-up's web view had as the runtime read its request's
    // answer, and so as its first navigation started.
    std::size_t filtersAtFirstNavigation = 0;
    // Questions the runtime asked with its own dialogs, which no test answers.
    int runtimeDialogs = 0;
    // beforeunload questions whose answer the runtime has read.
    int leaveAnswers = 0;
    // Times the page was reported unresponsive.
    int unresponsiveReports = 0;
    // Events that were due while a handler of this web view was still on
    // the stack, and were not delivered (see raise()).
    int reentered = 0;
    // Set while a NewWindowRequested handler runs: the page's scripts wait
    // for it
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs).
    bool inNewWindowHandler = false;
    // Handlers still registered when the web view was closed, which no
    // remove_ had taken back.
    int handlersAtClose = 0;

    // After Close: every handler released, every call refused.
    void close() {
        if (!closed) handlersAtClose = registeredHandlers();
        closed = true;
        releaseHandlers();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        if (closed) return closedResult;
        settings->AddRef();
        *out = settings.get();
        return S_OK;
    }
    // Called back when the shell navigates or reloads, for fakes that play along.
    std::function<void(const std::wstring&)> onNavigate;
    std::function<void()> onReload;

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed) return closedResult;
        navigations.emplace_back(uri);
        scriptsAtNavigation.push_back(scriptsReady);
        // A loaded page is asked first, from the loop; the navigation starts
        // only when its beforeunload lets it go. A blank one its opener wrote
        // into is a page too.
        if (source != L"about:blank" || !page.empty()) {
            post_([this, self = ComPtr<WebView>::share(this), target = std::wstring(uri)] { leavePage(target); });
            return S_OK;
        }
        if (onNavigate) onNavigate(uri);
        return S_OK;
    }
    int executedScripts = 0;
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (closed) return closedResult;
        ++reloads;
        if (onReload) onReload();
        return S_OK;
    }
    int backs = 0, forwards = 0;
    HRESULT STDMETHODCALLTYPE GoBack() override {
        if (closed) return closedResult;
        ++backs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        if (closed) return closedResult;
        ++forwards;
        return S_OK;
    }
    // Whether the history has an entry before the current one; the fake
    // keeps no history, the tests say.
    bool canGoBack = true;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
        if (closed) return closedResult;
        *can = canGoBack;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        if (closed) return closedResult;
        *uri = coString(source);
        return S_OK;
    }
    // The older filter covers the main frame and frames of its origin only
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addwebresourcerequestedfilter).
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind) override {
        if (closed) return closedResult;
        filters.push_back({uri, kind, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE});
        return S_OK;
    }
    // Takes back a filter added with the same pattern and context.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind) override {
        if (closed) return closedResult;
        for (auto f = filters.begin(); f != filters.end(); ++f) {
            if (f->uri == uri && f->context == kind) {
                filters.erase(f);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    // Service workers, shared workers and frames of other origins too, as
    // the call names them (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22).
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) override {
        if (closed) return closedResult;
        filters.push_back({uri, kind, sources});
        return S_OK;
    }
    // Reported later, with the script's id; only then is it sure to run in
    // the next document
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated).
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (closed) return closedResult;
        scripts.emplace_back(script);
        const std::wstring id = std::to_wstring(scripts.size());
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler =
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
        post_([this, self = ComPtr<WebView>::share(this), handler, id] {
            if (closed) return;
            ++scriptsReady;
            if (handler) handler->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    // Scripts the shell ran in the page (ExecuteScript), in order. A script
    // runs on the page's main thread and reports its result once it has run,
    // as JSON
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#executescript):
    // from the loop, or, while the page is busy, only once it answers again.
    // The shell's own leave question is answered as the page's beforeunload
    // would, by `leaving`; a page that hangs never answers. Any other script gives null.
    // While one runs, the runtime reports what the page asks for as the
    // user's (https://github.com/MicrosoftEdge/WebView2Feedback/issues/3255):
    // the requests raised meanwhile are user-initiated.
    std::vector<std::wstring> executed;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        if (closed) return closedResult;
        ++executedScripts;
        if (scriptsRunning_++ == 0) userBeforeScripts_ = std::exchange(userInitiated, true);
        executed.emplace_back(script);
        const bool leaveQuery = executed.back() == shell::win32::widen(shell::leaveQueryScript);
        if (leaveQuery && leaving == Leaving::hangs) return S_OK;
        std::wstring result = !leaveQuery ? L"null" : leaving == Leaving::objects ? L"true" : L"false";
        waitingScripts_.emplace_back(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(done),
                                     std::move(result));
        if (!busy) runScripts();
        return S_OK;
    }
    // The page's main thread is held by a long script (stayUnresponsive).
    bool busy = false;
    // The runtime's error page for a page process that ended comes before
    // ProcessFailed rather than after it.
    bool errorPageFirst = false;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        if (closed) return closedResult;
        posted.emplace_back(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(navigationStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return take(navigationStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken* token) override {
        return keep(frameNavigationStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
        return take(frameNavigationStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(navigationCompleted, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return take(navigationCompleted, token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* token) override {
        return keep(contentLoading, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return take(contentLoading, token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                                EventRegistrationToken* token) override {
        return keep(sourceChanged, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
        return take(sourceChanged, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(resourceRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return take(resourceRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(webMessage, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return take(webMessage, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(newWindow, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return take(newWindow, token);
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
        return keep(downloadStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
        return take(downloadStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(permissionRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        return take(permissionRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(scriptDialogOpening, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
        return take(scriptDialogOpening, token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* token) override {
        return keep(processFailed, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return take(processFailed, token);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(titleChanged, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override {
        return take(titleChanged, token);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
        if (closed) return closedResult;
        *out = coString(title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(windowCloseRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
        return take(windowCloseRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(notificationReceived, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override {
        return take(notificationReceived, token);
    }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler* h,
                                                   EventRegistrationToken* token) override {
        return keep(domContentLoaded, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override {
        return take(domContentLoaded, token);
    }
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
        if (closed) return closedResult;
        ++downloadDialogs;
        return S_OK;
    }

    // ---- What a page or the user does (fake_webview_page.h); call on the
    // window's thread. A closed web view raises nothing.

    // A top-level navigation as the runtime starts it; true when it went
    // ahead. The source changes before the page loads, then the navigation
    // completes (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events).
    // Its document is the program's answer when a filter covers it
    // and the handler answers (a 4xx or 5xx one a failure); otherwise it
    // comes from the network, with `success` and `status` as the outcome.
    // One the program cancels completes as cancelled, the page left as it was
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs).
    bool navigate(const std::wstring& uri, bool success = true,
                  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    // A top-level navigation that loads nothing, as a 204 answer or the
    // page's window.stop() ends one: completed as failed, the page left as
    // it was, no content loading
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2163).
    bool navigateToNothing(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status);
    // A navigation whose answer is a download: it completes as aborted, the
    // page left as it was and no content loading, and then the download
    // starts (the order logged in
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417; aborted:
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/2163,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/5172).
    bool navigateToDownload(const std::wstring& uri, const std::wstring& path);
    // A frame of the page navigating; true when it went ahead.
    bool navigateFrame(const std::wstring& uri);
    // A request as the runtime sees it: raised only for a filter whose
    // address pattern, context and sources cover it; otherwise it goes on to
    // the network (recorded in `network`).
    ComPtr<ResourceRequestedArgs> request(
        const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
        std::vector<std::pair<std::wstring, std::wstring>> headers = {}, const std::wstring& method = L"GET",
        Source from = Source::mainFrame);
    // A page's message; returns what was posted back, if anything.
    std::vector<std::wstring> message(const std::wstring& from, const std::wstring& text);
    // A page asks for a new window (a link with a target, window.open). Once
    // the runtime has read the answer: a new window set on the args loads
    // `uri`; none and not handled, the runtime opens a window of its own.
    ComPtr<NewWindowArgs> requestWindow(const std::wstring& uri, Features features = {});
    BOOL openWindow(const std::wstring& uri) { return requestWindow(uri)->handled; }
    // A file dropped on the page outside any drop zone: the runtime asks for
    // a new window for its file: address, as a user's gesture, and opens the
    // file there unless the program handles it
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1833,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/4859).
    ComPtr<NewWindowArgs> dropFile(const std::wstring& fileUri);
    void setTitle(const std::wstring& text);
    // The page makes a notification (new Notification(title, {body})). The
    // runtime reads Handled as the handler returns, or once its deferral
    // completes; unhandled, it shows the notification itself
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_24,
    // https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notificationreceivedeventargs.handled).
    ComPtr<Notification> notify(const std::wstring& titled, const std::wstring& body);
    // The page runs window.close().
    void closeWindow() { raise(windowCloseRequested, static_cast<IUnknown*>(nullptr)); }
    // The page starts a download (a link, a script's blob with <a download>):
    // no navigation and no gesture in the args; what goes beyond the
    // runtime's allowance (downloadsUnasked) is held for its permission
    // request, and one refused never starts. The path the download took, or
    // `path` while it is held.
    std::wstring download(const std::wstring& path);
    // The user clicks in the page: the window never hears of it, as the
    // input goes to the runtime's own window
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4428).
    // The opener writes into a blank pop-up (window.open('') then
    // document.write): the initial document stays and nothing is navigated,
    // so no event tells of it
    // (https://html.spec.whatwg.org/multipage/dynamic-markup-insertion.html#document-open-steps).
    void writeDocument(const std::string& html) { page = html; }
    // The initial about:blank completes as a navigation of its own.
    void completeInitialBlank(bool success) {
        complete(++lastNavigationId, success,
                 success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    }
    void click() {
        activation = true;
        downloadsUnasked = 1;
    }
    // A page (or a frame, naming its own address) asks for a permission;
    // `decided` gets the request as the runtime reads it: when the handler
    // returns, or when the deferral it took completes.
    void askPermission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind,
                       std::function<void(const PermissionArgs&)> decided);
    // The page calls alert, confirm or prompt. The program hears of it only
    // with the runtime's own dialogs turned off
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.scriptdialogopening);
    // `answered` gets what became of it once the runtime has read the answer
    // (as the handler returns, or when its deferral completes). `frame` is
    // the document of the frame that asks, which the args' Uri names; the
    // top page's when empty.
    void scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message, const std::wstring& initial,
                      std::function<void(const ScriptAnswer&)> answered, const std::wstring& frame = {});
    // One of the web view's processes ended
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs).
    // The browser's own process takes the web view with it: nothing works after.
    void failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The page's process stays busy (a long script): reported as
    // unresponsive, again and again "every few seconds until the process
    // becomes responsive"
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed);
    // here `reports` times, each from the loop.
    void stayUnresponsive(int reports);
    // The busy page's long script ends without a navigation: the reports of
    // it stop, and the scripts waiting for the page run.
    void answerAgain();
    // A page that hung in beforeunload answers at last, as `now` says; true
    // when a close or navigation was waiting for it.
    bool answerLeaving(Leaving now);

private:
    // Raises one event of this web view; false when it was not delivered.
    // Handlers run one at a time: while one is on the stack (say it runs a
    // modal dialog, whose loop goes on dispatching), no other event of this
    // web view is delivered re-entrantly, and the handler stays on the stack
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/threading-model#reentrancy).
    // Such an event is counted in `reentered` and never comes.
    template <typename Handler, typename Args>
    bool raise(const Registered<Handler>& slot, Args* args) {
        if (closed || !slot.handler) return false;
        if (handling_ > 0) {
            ++reentered;
            return false;
        }
        const ComPtr<Handler> handler = slot.handler;
        ++handling_;
        handler->Invoke(this, args);
        --handling_;
        return true;
    }

    // The page's beforeunload runs before the navigation starts; when it
    // objects, the user is asked, and not accepting keeps the page with no
    // navigation at all (the accepted answer "returns TRUE", see
    // ScriptDialogArgs). The navigation goes on from the loop once the
    // runtime has read the answer.
    void leavePage(const std::wstring& uri) {
        if (closed) return;
        if (leaving == Leaving::hangs) {
            pendingLeave_ = uri;
            return;
        }
        if (leaving == Leaving::letsGo) {
            go(uri);
            return;
        }
        if (settings->values["scriptDialogs"] || !scriptDialogOpening.handler) {
            ++runtimeDialogs;
            return;
        }
        const auto args = make<ScriptDialogArgs>(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, source, L"", L"");
        args->onAnswer = [this, self = ComPtr<WebView>::share(this), uri](ScriptDialogArgs& a) {
            ++leaveAnswers;
            if (!a.accepted || closed) return;
            post_([this, self, uri] {
                if (!closed) go(uri);
            });
        };
        if (raise(scriptDialogOpening, args.get()) && !args->deferred) args->read();
    }
    void go(const std::wstring& uri) {
        if (onNavigate)
            onNavigate(uri);
        else
            navigate(uri);
    }

    std::wstring startDownload(const std::wstring& path);

    void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        const auto done = make<NavigationCompletedArgs>(id, success, status);
        raise(navigationCompleted, done.get());
    }

    template <typename Handler>
    HRESULT keep(Registered<Handler>& slot, Handler* h, EventRegistrationToken* token) {
        if (closed) return closedResult;
        slot.keep(h, token);
        return S_OK;
    }
    template <typename Handler>
    HRESULT take(Registered<Handler>& slot, EventRegistrationToken token) {
        if (closed) return closedResult;
        slot.remove(token);
        return S_OK;
    }

    bool covered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind, Source from) const {
        return filtersCover(filters, uri, kind, from);
    }

    Poster post_;
    std::vector<std::pair<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>, std::wstring>> waitingScripts_;
    int scriptsRunning_ = 0;
    bool userBeforeScripts_ = true;
    void runScripts() {
        post_([this, self = ComPtr<WebView>::share(this)] {
            for (const auto& [handler, result] : std::exchange(waitingScripts_, {})) {
                if (closed) return;
                if (--scriptsRunning_ == 0) userInitiated = userBeforeScripts_;
                if (handler) handler->Invoke(S_OK, result.c_str());
            }
        });
    }
    // Handlers of this web view on the stack.
    int handling_ = 0;
    // Where a navigation goes once a page that hangs in beforeunload answers.
    std::wstring pendingLeave_;
};

inline bool sameEnvironment(ICoreWebView2* a, ICoreWebView2* b) {
    return static_cast<WebView*>(a)->environment == static_cast<WebView*>(b)->environment;
}
inline bool navigatedBefore(ICoreWebView2* view) { return static_cast<WebView*>(view)->lastNavigationId > 0; }
inline bool readyForContent(ICoreWebView2* view) {
    auto* v = static_cast<WebView*>(view);
    bool settingsOff = true;
    for (const auto& [name, value] : v->settings->values) settingsOff = settingsOff && !value;
    return settingsOff && v->navigationStarting.handler && v->newWindow.handler && v->filters.empty();
}

#pragma GCC diagnostic pop

}  // namespace fakes
