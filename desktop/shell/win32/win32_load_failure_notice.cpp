// The notice shown in place of a service page that could not be loaded, and
// its retries.

// clang-format off
// The other network headers need these first.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
// clang-format on
#include "win32_load_failure_notice.h"

// clang-format off
// The network list manager's identifiers are defined here, once.
#include <initguid.h>
#include <netlistmgr.h>
// clang-format on
#include <shlwapi.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "loader_network.h"
#include "web_rules.h"
#include "win32_own_origin.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

// The part of an address that a document request carries: no fragment.
std::wstring_view documentOf(std::wstring_view uri) { return uri.substr(0, uri.find(L'#')); }

// The system's network changes: interfaces coming and going or changing
// state (a cable, Wi-Fi, a VPN), and addresses arriving (a DHCP lease).
// The callbacks come on a thread of the system's; cancelling waits for one
// that runs
// (https://learn.microsoft.com/en-us/windows/win32/api/netioapi/nf-netioapi-cancelmibchangenotify2).
class NetworkWatch {
public:
    explicit NetworkWatch(std::function<void()> changed) : changed_(std::move(changed)) {
        if (NotifyIpInterfaceChange(AF_UNSPEC, &NetworkWatch::onInterface, this, FALSE, &interfaces_) != NO_ERROR)
            interfaces_ = nullptr;
        if (NotifyUnicastIpAddressChange(AF_UNSPEC, &NetworkWatch::onAddress, this, FALSE, &addresses_) != NO_ERROR)
            addresses_ = nullptr;
    }
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;
    ~NetworkWatch() {
        if (interfaces_) CancelMibChangeNotify2(interfaces_);
        if (addresses_) CancelMibChangeNotify2(addresses_);
    }

private:
    static void WINAPI onInterface(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
        static_cast<NetworkWatch*>(self)->changed_();
    }
    static void WINAPI onAddress(void* self, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
        static_cast<NetworkWatch*>(self)->changed_();
    }

    std::function<void()> changed_;
    HANDLE interfaces_ = nullptr;
    HANDLE addresses_ = nullptr;
};

// A timer of the calling thread's loop, on a message-only window of its own
// so that it can carry its work; going, it takes the timer along.
class ThreadTimer {
public:
    ThreadTimer(std::chrono::seconds delay, std::function<void()> due) : due_(std::move(due)) {
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!window_) return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(window_, 1, static_cast<UINT>(std::chrono::milliseconds(delay).count()), &ThreadTimer::fire);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (window_) DestroyWindow(window_);
    }

private:
    static void CALLBACK fire(HWND window, UINT, UINT_PTR id, DWORD) {
        KillTimer(window, id);
        auto* self = reinterpret_cast<ThreadTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return;
        // The work may let the timer go.
        const std::function<void()> due = std::move(self->due_);
        if (due) due();
    }

    HWND window_ = nullptr;
    std::function<void()> due_;
};

// The host of an address: "crm.example.cz" of "https://crm.example.cz:8443/x".
std::wstring hostOf(const std::string& uri) {
    std::string origin = uriOrigin(uri);
    const auto scheme = origin.find("://");
    if (scheme == std::string::npos) return {};
    origin.erase(0, scheme + 3);
    if (!origin.empty() && origin.front() == '[') return widen(origin.substr(1, origin.find(']') - 1));
    return widen(origin.substr(0, origin.find(':')));
}

// The network list manager's word: disconnected means no network of any kind
// (https://learn.microsoft.com/en-us/windows/win32/api/netlistmgr/nf-netlistmgr-inetworklistmanager-getconnectivity).
// Asked on the window's thread, whose COM is set up for the web view.
bool systemNetworkAvailable() {
    ComPtr<INetworkListManager> networks;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                reinterpret_cast<void**>(networks.put()))) ||
        !networks)
        return true;
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    if (FAILED(networks->GetConnectivity(&connectivity))) return true;
    return connectivity != NLM_CONNECTIVITY_DISCONNECTED;
}

}  // namespace

std::wstring loaderMessage(std::string_view message) {
    return widen(nlohmann::json{{"network", std::string(message)}}.dump());
}

RetrySignals systemRetrySignals() {
    return {
        .watchNetwork = [](std::function<void()> changed) -> std::shared_ptr<void> {
            return std::make_shared<NetworkWatch>(std::move(changed));
        },
        .after = [](std::chrono::seconds delay, std::function<void()> due) -> std::shared_ptr<void> {
            return std::make_shared<ThreadTimer>(delay, std::move(due));
        },
        .networkAvailable = [] { return systemNetworkAvailable(); },
        // A thread of its own: the system's look-up blocks; the answer is
        // handed on by what the caller gave.
        .resolve =
            [](std::wstring host, std::function<void(bool)> done) {
                std::thread([host = std::move(host), done = std::move(done)] {
                    WSADATA sockets{};
                    const bool started = WSAStartup(MAKEWORD(2, 2), &sockets) == 0;
                    ADDRINFOW* found = nullptr;
                    const bool ok = started && GetAddrInfoW(host.c_str(), nullptr, nullptr, &found) == 0;
                    if (found) FreeAddrInfoW(found);
                    if (started) WSACleanup();
                    done(ok);
                }).detach();
            },
    };
}

// The statuses as the reference lists them
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_web_error_status).
// A client certificate's errors are ours, not the server's identity's: the
// runtime's own page says so. CONNECTION_ABORTED says nothing of the server:
// a download, a 204 answer and window.stop() end so too
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2163).
// A proxy is the way to the server, as on Linux: one that wants a sign-in
// the runtime could not give (407) fails the navigation with its own status
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2532), and one
// out of reach fails as the server would, the reference having no status of
// its own for it (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1033).
std::optional<LoadFailure> loadFailureOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailure::Insecure;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED: return LoadFailure::Unreachable;
        default: return std::nullopt;
    }
}

ConnectionError connectionErrorOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return ConnectionError::NameNotResolved;
        // "The server is unreachable" and "the network was lost" speak of the way there.
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return ConnectionError::NoRoute;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return ConnectionError::Refused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return ConnectionError::Reset;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return ConnectionError::TimedOut;
        default: return ConnectionError::Other;
    }
}

void LoadFailureNotice::start(std::function<void(std::function<void()>)> post) {
    {
        const std::lock_guard lock(lookups_->mutex);
        lookups_->post = post;
    }
    if (!signals_.watchNetwork) return;
    network_ = signals_.watchNetwork([this, post = std::move(post)] {
        post([this] {
            if (shown_ == LoadFailure::Unreachable && !loading_) retry();
            // The start page probes again at once, should it wait.
            if (view_ && !loading_ && !shown_ && isOwnOrigin(shownUri_) && networkAvailable()) {
                const std::wstring message = loaderMessage(networkBackMessage());
                view_->PostWebMessageAsString(message.c_str());
            }
        });
    });
}

void LoadFailureNotice::stop() {
    {
        const std::lock_guard lock(lookups_->mutex);
        lookups_->post = nullptr;
    }
    network_.reset();
    timer_.reset();
}

// The server's machine is looked up by name: found, its silence is its own;
// not found, the connection is to blame, as it is with no network at all.
void LoadFailureNotice::probeFailed(const std::string& server, std::function<void(std::string)> reply) {
    const std::wstring host = hostOf(server);
    if (host.empty() || !signals_.resolve) {
        reply(probeFailedAnswer(UnreachableCause::Connection, networkAvailable()));
        return;
    }
    signals_.resolve(host, [lookups = lookups_, this, reply = std::move(reply)](bool found) {
        const std::lock_guard lock(lookups->mutex);
        if (!lookups->post) return;  // the notice has stopped; `this` may be gone
        lookups->post([lookups, this, reply, found] {
            {
                const std::lock_guard stillThere(lookups->mutex);
                if (!lookups->post) return;
            }
            const bool available = networkAvailable();
            reply(probeFailedAnswer(
                unreachableCause(found ? ConnectionError::Refused : ConnectionError::NameNotResolved, available),
                available));
        });
    });
}

void LoadFailureNotice::attach(ICoreWebView2* view) {
    stopServing();
    timer_.reset();
    view_ = ComPtr<ICoreWebView2>::share(view);
    shown_.reset();
    shownUri_.clear();
    shownBefore_.clear();
    backUri_.clear();
    loading_ = false;
    current_ = 0;
    attempt_ = 0;
}

void LoadFailureNotice::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(uri.put()))) return;
    current_ = id;
    currentUri_ = std::wstring(uri.view());
    loading_ = true;
    errorPage_ = false;
    if (!serving_) return;
    if (!noticeNavigation_ && documentOf(uri.view()) == documentOf(failedUri_)) {
        noticeNavigation_ = id;
    } else if (id != noticeNavigation_) {
        stopServing();  // another navigation took the notice's place
    }
}

// The runtime's word on what took the view: its error page, or a document
// of the navigation's own
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs).
void LoadFailureNotice::contentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    BOOL errorPage = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || id != current_ || FAILED(args->get_IsErrorPage(&errorPage))) return;
    errorPage_ = errorPage != FALSE;
}

// Completion is reported for the navigation that went ahead last; one that
// another replaced reports no more than that. A failed one replaced the page
// only when the runtime loaded its error page for it; one that turned into a
// download (reported before or after DownloadStarting,
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417), a 204
// answer or a stopped one leave the page as it was.
void LoadFailureNotice::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success)) || id != current_) return;
    args->get_WebErrorStatus(&status);
    loading_ = false;
    if (serving_ && id == noticeNavigation_) {
        const std::optional<LoadFailure> notice = serving_;
        stopServing();
        if (!success) return;
        shown_ = notice;
        if (shown_ == LoadFailure::Unreachable) wait();
        return;
    }
    if (success) {
        pageShown(currentUri_);
        shown_.reset();
        attempt_ = 0;
        timer_.reset();
        return;
    }
    if (!std::exchange(errorPage_, false)) {
        // What was shown stays, and so do its retries.
        if (shown_ == LoadFailure::Unreachable && !timer_) wait();
        return;
    }
    const std::optional<LoadFailure> failure = loadFailureOf(status);
    if (failure && !isOwnOrigin(currentUri_) && showsLoadFailurePage(narrow(currentUri_))) {
        show(*failure, currentUri_, unreachableCause(connectionErrorOf(status), networkAvailable()));
        return;
    }
    // The runtime's own error page has taken the view.
    pageShown(currentUri_);
    shown_.reset();
    attempt_ = 0;
    timer_.reset();
}

// Loaded as the failed address itself, answered from here: a navigation to
// the address the view is on takes that entry's place in the history, as
// the runtime's error page had it, so Back leaves the notice and a reload
// loads the address again.
void LoadFailureNotice::show(LoadFailure failure, const std::wstring& uri, UnreachableCause cause) {
    // A retry that failed in the same way waits longer before the next one.
    const bool again = shown_ == LoadFailure::Unreachable && failure == LoadFailure::Unreachable && uri == failedUri_;
    attempt_ = again ? attempt_ + 1 : 0;
    timer_.reset();
    stopServing();
    failedUri_ = uri;
    // The page before: the one on screen, or the one before it when the load
    // was of that page itself. Only a page of the network: back on our own
    // the service would be asked again, and fail again.
    const std::wstring back = shownUri_ == uri ? shownBefore_ : shownUri_;
    const bool network = !back.empty() && !isOwnOrigin(back) && showsLoadFailurePage(narrow(back));
    backUri_ = failure == LoadFailure::Insecure && back != uri && network ? back : std::wstring();
    pageShown(uri);
    if (!view_) return;
    const std::wstring filter(documentOf(uri));
    if (FAILED(view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)))
        return;
    servingFilter_ = filter;
    serving_ = failure;
    servingCause_ = cause;
    if (FAILED(view_->Navigate(uri.c_str()))) stopServing();
}

bool LoadFailureNotice::answer(ICoreWebView2Environment* environment,
                               ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!serving_ || !environment) return false;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind{};
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_ResourceContext(&kind)) || kind != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT ||
        FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())) ||
        documentOf(uri.view()) != documentOf(failedUri_))
        return false;
    const std::string page = loadFailurePage(*serving_, narrow(failedUri_), narrow(backUri_), servingCause_);
    const ComPtr<IStream> stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(page.data()), static_cast<UINT>(page.size())));
    // Never a script in it, whatever the address holds.
    constexpr const wchar_t* headers =
        L"Content-Type: text/html; charset=utf-8\n"
        L"Cache-Control: no-store\n"
        L"Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'";
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!stream || FAILED(environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers, response.put())) ||
        !response)
        return false;
    return SUCCEEDED(args->put_Response(response.get()));
}

// "Zpět" is a link to the page before, followed as a step back, so the
// notice stays behind in the history as it would in a browser. Only the
// user's click: nothing else on the notice navigates.
bool LoadFailureNotice::goesBack(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    BOOL user = FALSE, canGoBack = FALSE;
    if (shown_ != LoadFailure::Insecure || backUri_.empty() || !view_ || FAILED(args->get_Uri(uri.put())) ||
        uri.view() != backUri_ || FAILED(args->get_IsUserInitiated(&user)) || !user ||
        FAILED(view_->get_CanGoBack(&canGoBack)) || !canGoBack)
        return false;
    args->put_Cancel(TRUE);
    view_->GoBack();
    return true;
}

// The top-level page the view shows now, `uri`.
void LoadFailureNotice::pageShown(const std::wstring& uri) {
    if (uri != shownUri_) shownBefore_ = std::exchange(shownUri_, uri);
}

void LoadFailureNotice::stopServing() {
    if (view_ && !servingFilter_.empty())
        view_->RemoveWebResourceRequestedFilter(servingFilter_.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    servingFilter_.clear();
    serving_.reset();
    noticeNavigation_ = 0;
}

void LoadFailureNotice::wait() {
    if (!signals_.after) return;
    timer_ = signals_.after(std::chrono::seconds(retryDelaySeconds(attempt_)), [this] {
        timer_.reset();
        // A navigation on its way decides by itself.
        if (shown_ == LoadFailure::Unreachable && !loading_) retry();
    });
}

// The failed address once more, from the network; one load at a time. The
// system reports a change several times as a network comes up, each before
// the runtime has told of the load the one before started: the load counts
// as on its way from here.
void LoadFailureNotice::retry() {
    timer_.reset();
    if (!view_ || failedUri_.empty() || loading_) return;
    loading_ = true;
    if (FAILED(view_->Navigate(failedUri_.c_str()))) loading_ = false;
}

}  // namespace shell::win32
