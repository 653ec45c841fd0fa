#pragma once

// A view's downloads: a name that exists is never written over, one
// download per user action goes at once and more ask first, and a pop-up
// whose first page is a download hands it to its opener.

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <vector>

#include "download_allowance.h"
#include "webview_handlers.h"
#include "win32_deferred.h"

namespace shell::win32 {

class View;
class Questions;
class UserActivity;

class Downloads {
public:
    Downloads(View& view, UserActivity& activity, Questions& questions)
        : view_(view), activity_(activity), questions_(questions) {}
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    void listen(ICoreWebView2* webView, std::vector<EventSubscription>& events);
    // Another document has been committed in the window.
    void pageChanged() { allowance_.pageChanged(); }
    // A pop-up whose first page became a download: hidden until it ends.
    bool downloadOnly() const { return downloadOnly_; }
    // The downloads under way, as the runtime reports their state.
    std::size_t running() const { return running_.size(); }

private:
    void downloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
    bool mayStart(ICoreWebView2DownloadStartingEventArgs* args);
    void settle(bool allowed);
    void handToOpener(ICoreWebView2DownloadStartingEventArgs* args);
    void track(ICoreWebView2DownloadStartingEventArgs* args);

    View& view_;
    UserActivity& activity_;
    Questions& questions_;
    DownloadAllowance allowance_;
    std::vector<std::shared_ptr<Deferred<ICoreWebView2DownloadStartingEventArgs>>> held_;
    bool downloadOnly_ = false;
    // Those that go on, until each has ended; a pop-up that shows nothing
    // else goes with its download.
    std::vector<std::pair<ComPtr<ICoreWebView2DownloadOperation>, EventSubscription>> running_;
};

}  // namespace shell::win32
