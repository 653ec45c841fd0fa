#include "win32_link_routing.h"

#include "navigation.h"
#include "shell_texts.h"
#include "web_rules.h"
#include "win32_close_question.h"
#include "win32_desktop.h"
#include "win32_keys.h"
#include "win32_load_failure_notice.h"
#include "win32_message_dialog.h"
#include "win32_own_origin.h"
#include "win32_questions.h"
#include "win32_text.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// The runtime does not say whether a link or a script asked for the window
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1274). A request
// whose features ask for a size or a place, or for no toolbar or menu bar,
// is taken for a script's pop-up (window.open with features); every other
// one, a link with a target or a bare window.open(url) among them, for a link.
bool looksLikeLink(ICoreWebView2WindowFeatures* features) {
    if (!features) return true;
    BOOL position = FALSE, size = FALSE, toolbar = TRUE, menuBar = TRUE;
    features->get_HasPosition(&position);
    features->get_HasSize(&size);
    features->get_ShouldDisplayToolbar(&toolbar);
    features->get_ShouldDisplayMenuBar(&menuBar);
    return !position && !size && toolbar && menuBar;
}

}  // namespace

void LinkRouting::listen(ICoreWebView2* webView, std::vector<EventSubscription>& events) {
    events.push_back(subscribe<&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting>(
        webView, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            navigationStarting(args);
            return S_OK;
        }));
    events.push_back(
        subscribe<&ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting>(
            webView, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                frameNavigationStarting(args);
                return S_OK;
            }));
    events.push_back(subscribe<&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested>(
        webView, [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            newWindowRequested(args);
            return S_OK;
        }));
}

void LinkRouting::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    args->get_Uri(uri.put());
    const bool user = startedByUser(args);
    activity_.noteActivation(user);
    if (closeQuestion_.navigationStarting(args, uri.view())) return;
    if (failureNotice_.goesBack(args)) return;
    const std::string address = narrow(uri.view());
    if (!follows(decide({.uri = address, .userGesture = user}), address)) {
        args->put_Cancel(TRUE);
        return;
    }
    const bool own = isOwnOrigin(uri.view());
    if (own && !onOwnPage_ && !ownNavigation_) {
        // A page of the network cannot send the window to our pages.
        args->put_Cancel(TRUE);
        return;
    }
    ownNavigation_ = false;
    onOwnPage_ = own;
    view_.navigationGoes();
    failureNotice_.navigationStarting(args);
}

// Our pages are never framed, not even by each other; frames follow the
// link rules of the page.
void LinkRouting::frameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    args->get_Uri(uri.put());
    const bool user = startedByUser(args);
    activity_.noteActivation(user);
    const std::string address = narrow(uri.view());
    if (isOwnOrigin(uri.view()) || !follows(decide({.uri = address, .userGesture = user, .topLevel = false}), address))
        args->put_Cancel(TRUE);
}

// A page's request for a new window, decided by the shell's rule. The
// runtime's own pop-up blocker is off in a web view, and IsUserInitiated is
// how to tell a click from a page's script
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs).
// IsUserInitiated is the page's transient activation, which the runtime's
// engine uses up with each window opened, by a link with a target as by
// window.open (https://github.com/whatwg/html/issues/10108): trusted request
// by request, one gesture opens one window and two quick
// clicks open two, where counting our own view of clicks, which never reach
// the window, would merge them. Handled with no new window opens nothing;
// without it the runtime would open a window of its own that we cannot
// govern.
void LinkRouting::newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoTaskString uri;
    // A page asked whether it may go, which the user is closing, opens nothing.
    if (closeQuestion_.leaving() || FAILED(args->get_Uri(uri.put()))) {
        args->put_Handled(TRUE);
        return;
    }
    ComPtr<ICoreWebView2WindowFeatures> features;
    if (FAILED(args->get_WindowFeatures(features.put()))) features.reset();
    const std::string address = narrow(uri.view());
    const Navigation what = decide({.uri = address,
                                    .userGesture = startedByUser(args),
                                    .fromLink = looksLikeLink(features.get()),
                                    .newWindow = true});
    if (what == Navigation::NewWindow) {
        view_.host().openPopup(view_, args, features.get());
        return;
    }
    args->put_Handled(TRUE);
    follows(what, address);
}

Navigation LinkRouting::decide(const NavigationRequest& request) {
    return activity_.within(decideNavigation(request, view_.options().service), request.userGesture);
}

// Carries out what was decided for `address` that the web view does not
// load itself: the desktop and the link question come once the web view's
// handler has returned. Whether the web view may load it. One link question
// at a time: requests while one is open or waiting are dropped, so a page
// that keeps asking cannot pile them up.
bool LinkRouting::follows(Navigation what, const std::string& address) {
    // Sent to another application while it is asked whether it may go: the
    // user is closing the page, which gets nothing, not even the question.
    if (closeQuestion_.leaving() && what != Navigation::Show) return false;
    switch (what) {
        case Navigation::Show: return true;
        case Navigation::Browser:
            // The page's scripts wait while the handler runs; the browser
            // starts after it has returned.
            view_.host().later(
                [&desktop = view_.host().desktop, address] { openOutside(desktop, address, AddressOf::Page); });
            return false;
        case Navigation::HandOff: view_.later([this, address] { handOff(address); }); return false;
        case Navigation::AskFirst:
            if (linkQuestion_) return false;
            linkQuestion_ = true;
            questions_.ask([this, address] {
                askToOpen(address);
                linkQuestion_ = false;
            });
            return false;
        case Navigation::NewWindow:
        case Navigation::Refuse: return false;
    }
    return false;
}

void LinkRouting::handOff(const std::string& uri) {
    if (!view_.window()) return;
    if (openOutside(view_.host().desktop, uri, AddressOf::Page)) return;
    view_.showNotice(texts::noHandlerNotice(uri));
}

void LinkRouting::askToOpen(const std::string& uri) {
    if (!view_.window()) return;
    const Desktop& desktop = view_.host().desktop;
    const std::string application =
        desktop.handlerName && desktopMayOpen(uri) ? desktop.handlerName(uriScheme(uri)) : std::string();
    if (application.empty()) {
        view_.showNotice(texts::noHandlerNotice(uri));
        return;
    }
    if (agreed(view_.dialogOwner(), texts::openLinkQuestion(uri, application))) handOff(uri);
}

}  // namespace shell::win32
