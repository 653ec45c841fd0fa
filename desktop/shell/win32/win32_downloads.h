#pragma once

// A view's downloads: a name that exists or another download holds is never
// taken, the runtime's own throttling of a page's downloads asks the user
// once per page, and a pop-up whose first page is a download hands it to its
// opener.

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string>
#include <vector>

#include "download_allowance.h"
#include "download_name.h"
#include "webview_handlers.h"
#include "win32_deferred.h"

namespace shell::win32 {

class View;
class Questions;

class Downloads {
public:
    Downloads(View& view, Questions& questions, NamesInUse& names)
        : view_(view), questions_(questions), names_(names) {}
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;
    ~Downloads();

    void listen(ICoreWebView2* webView, std::vector<EventSubscription>& events);
    // Another document has been committed in the window.
    void pageChanged() { allowance_.pageChanged(); }
    // The runtime holds back a download the page started in quick
    // succession, without a gesture of its own, and asks whether it may go.
    void automaticDownloadsAsked(ICoreWebView2PermissionRequestedEventArgs* args);
    // A pop-up whose first page became a download: hidden until it ends.
    bool downloadOnly() const { return downloadOnly_; }
    // The downloads under way, as the runtime reports their state.
    std::size_t running() const { return running_.size(); }

private:
    struct Running {
        std::string name;
        EventSubscription ends;
    };
    void downloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
    std::string chooseName(ICoreWebView2DownloadStartingEventArgs* args);
    void follow(ICoreWebView2DownloadStartingEventArgs* args, std::string name, bool handOff);
    void ended(const Running* download);
    void settle(bool allowed);
    void handToOpener(ICoreWebView2DownloadStartingEventArgs* args);

    View& view_;
    Questions& questions_;
    // Every window's downloads under way, by the names they were given.
    NamesInUse& names_;
    DownloadAllowance allowance_;
    std::vector<std::shared_ptr<Deferred<ICoreWebView2PermissionRequestedEventArgs>>> held_;
    std::vector<std::unique_ptr<Running>> running_;
    bool downloadOnly_ = false;
};

}  // namespace shell::win32
