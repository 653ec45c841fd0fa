// What one user action in a view's page may bring about (user_action.h),
// from what the runtime tells of the user.
//
// The runtime says whether the user started a navigation or a window
// (IsUserInitiated: the page's transient user activation), not which click
// did, and no click in the page reaches our window
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4428). An
// activation lives a few seconds at most (the HTML standard's "transient
// activation duration") and a navigation does not use it up, so one click
// carries every navigation its page starts in that time. A new action is
// therefore counted only where it must be one: a key that reaches the
// window, or a request the user started longer after the action we last
// counted than any activation lives. Anything else is the same action, and
// what it asks for beyond its one hand-off, download and window asks.

#include <memory>

#include "shell_texts.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// Longer than the runtime keeps an activation (5 s), so that two requests
// this far apart cannot come from one click.
constexpr auto activationLifespan = std::chrono::seconds(5);

}  // namespace

void View::keyActed() {
    userAction_.acted();
    actedAt_ = std::chrono::steady_clock::now();
}

void View::noteActivation(bool userInitiated) {
    if (!userInitiated) return;
    const auto now = std::chrono::steady_clock::now();
    if (actedAt_ != std::chrono::steady_clock::time_point{} && now - actedAt_ <= activationLifespan) return;
    userAction_.acted();
    actedAt_ = now;
}

bool View::takeEffect(Effect effect, bool userInitiated) {
    noteActivation(userInitiated);
    return userInitiated && userAction_.take(effect);
}

// One download per action goes at once; more for the same action wait for
// the user (the page's own way, as its second download by itself would),
// held by the args' deferral until the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs).
bool View::downloadMayStart(ICoreWebView2DownloadStartingEventArgs* args) {
    const DownloadStarter who = userAction_.take(Effect::Download) ? DownloadStarter::User : DownloadStarter::Extra;
    const DownloadStart start = downloads_.start(who);
    if (start == DownloadStart::Go) return true;
    if (start == DownloadStart::Refuse) {
        args->put_Cancel(TRUE);
        return false;
    }
    heldDownloads_.push_back(std::make_shared<Deferred<ICoreWebView2DownloadStartingEventArgs>>(args));
    if (start == DownloadStart::Wait) return false;
    CoTaskString page;
    if (webView_) webView_->get_Source(page.put());
    ask([this, site = permissionSite(page.view())] {
        // Gone meanwhile: what was held ends with the web view.
        if (!window_ || closing_) return;
        settleDownloads(runMessageDialog(dialogOwner(), texts::multipleDownloadsQuestion(site)).answer ==
                        texts::allowDownloads);
    });
    return false;
}

void View::settleDownloads(bool allowed) {
    downloads_.answer(allowed);
    for (const auto& held : std::exchange(heldDownloads_, {})) {
        if (!allowed) (*held)->put_Cancel(TRUE);
        held->complete();
    }
}

}  // namespace shell::win32
