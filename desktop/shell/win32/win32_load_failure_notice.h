#pragma once

// A page of the service that could not be loaded: the notice shown in place
// of the runtime's error page, and its retries.

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "com_handles.h"
#include "load_failure_page.h"

namespace shell::win32 {

// What the window waits on before loading such a page again: the system's
// word that the network changed, and a timer. Tests stand in for both.
struct RetrySignals {
    // Calls `changed`, on any thread, whenever the system's network
    // configuration changes, until the result is let go.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchNetwork;
    // Calls `due` from this thread's message loop once `delay` has passed,
    // unless the result has been let go before.
    std::function<std::shared_ptr<void>(std::chrono::seconds delay, std::function<void()> due)> after;
    // Whether the system has a network at all; none tells nothing.
    std::function<bool()> networkAvailable;
    // Looks `host` up by name and calls `done`, on any thread, with whether
    // it was found.
    std::function<void(std::wstring host, std::function<void(bool found)> done)> resolve;
};

// Windows' own: IP interface and address changes, and a thread timer.
RetrySignals systemRetrySignals();

// A message for the start page (loader_network.h) as a web message:
// {"network":"<message>"}, told apart from the bindings' replies.
std::wstring loaderMessage(std::string_view message);

// What a failed navigation's status says about the server; none for
// failures of other kinds (stopped on purpose, a bad answer, an aborted one).
std::optional<LoadFailure> loadFailureOf(COREWEBVIEW2_WEB_ERROR_STATUS status);
// How the connection failed, as far as the status tells.
ConnectionError connectionErrorOf(COREWEBVIEW2_WEB_ERROR_STATUS status);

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
    // Whether navigation `id` is the top-level one that last went ahead, as
    // NavigationStarting announced it; the runtime's own error page in place
    // of a crashed page is announced by none.
    bool announced(UINT64 id) const { return id != 0 && id == current_; }
    void navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
    // Answers the request that loads the notice; false for every other.
    bool answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args);
    // The start page's probe of `server` failed: `reply` hears whose fault it
    // is and the retry schedule (loader_network.h), on the window's thread.
    void probeFailed(const std::string& server, std::function<void(std::string message)> reply);

private:
    void show(LoadFailure failure, const std::wstring& uri, UnreachableCause cause);
    bool networkAvailable() const { return !signals_.networkAvailable || signals_.networkAvailable(); }
    void pageShown(const std::wstring& uri);
    void stopServing();
    void wait();
    void retry();

    // What a look-up on its way calls back into; let go with the notice.
    struct Lookups {
        std::mutex mutex;
        std::function<void(std::function<void()>)> post;  // cleared once the notice stops
    };

    RetrySignals signals_;
    std::shared_ptr<Lookups> lookups_ = std::make_shared<Lookups>();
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
    UnreachableCause servingCause_ = UnreachableCause::Connection;
    std::wstring servingFilter_;
    UINT64 noticeNavigation_ = 0;
    // What the view shows; none while it shows a page.
    std::optional<LoadFailure> shown_;
    int attempt_ = 0;
};

}  // namespace shell::win32
