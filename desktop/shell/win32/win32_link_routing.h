#pragma once

// What a navigation of a view's page does: it goes ahead, goes to the
// desktop (at once, or once the user agrees), or is refused; and what a
// page's request for a new window opens.

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <string_view>
#include <vector>

#include "navigation.h"
#include "webview_handlers.h"

namespace shell::win32 {

class View;
class Questions;
class UserActivity;
class CloseQuestion;
class LoadFailureNotice;

class LinkRouting {
public:
    LinkRouting(View& view, UserActivity& activity, Questions& questions, CloseQuestion& closeQuestion,
                LoadFailureNotice& failureNotice)
        : view_(view),
          activity_(activity),
          questions_(questions),
          closeQuestion_(closeQuestion),
          failureNotice_(failureNotice) {}
    LinkRouting(const LinkRouting&) = delete;
    LinkRouting& operator=(const LinkRouting&) = delete;

    // The navigations of the page and its frames, and its new windows.
    void listen(ICoreWebView2* webView, std::vector<EventSubscription>& events);
    // The page that opens first is ours: it may load our origin once.
    void expectOwnPage() { ownNavigation_ = true; }
    // Whether the top-level page is one of ours; only our pages may reach
    // our origin, as the Linux shell's isolated scheme has it.
    bool onOwnPage() const { return onOwnPage_; }
    // The web view has gone.
    void detached() { onOwnPage_ = false; }

private:
    void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    void frameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    void newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    Navigation decide(const NavigationRequest& request);
    bool follows(Navigation what, const std::string& address);
    void handOff(const std::string& uri);
    void askToOpen(const std::string& uri);

    View& view_;
    UserActivity& activity_;
    Questions& questions_;
    CloseQuestion& closeQuestion_;
    LoadFailureNotice& failureNotice_;
    bool onOwnPage_ = false;
    bool ownNavigation_ = false;
    // A link question is open or waiting.
    bool linkQuestion_ = false;
};

// Whether a navigation or new-window request came from the user's gesture;
// a runtime that cannot say counts as the page's own script.
template <typename Args>
bool startedByUser(Args* args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
}

}  // namespace shell::win32
