/*
 * Keeps the event handlers a program has registered on the fake web view, so that raising an event
 * can find its handler and a test can ask how many are still held. Each event has room for one
 * handler. The count and the reset both work on the whole set of slots.
 */
#pragma once

// The web view's events: one handler slot each, as add_ and remove_ fill and
// empty them.

#include "fake_com.h"

namespace fakes {

struct WebViewEvents {
    Registered<ICoreWebView2NavigationStartingEventHandler> navigationStarting, frameNavigationStarting;
    Registered<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Registered<ICoreWebView2ContentLoadingEventHandler> contentLoading;
    Registered<ICoreWebView2SourceChangedEventHandler> sourceChanged;
    Registered<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
    Registered<ICoreWebView2WebMessageReceivedEventHandler> webMessage;
    Registered<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
    Registered<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
    Registered<ICoreWebView2ProcessFailedEventHandler> processFailed;
    Registered<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
    Registered<ICoreWebView2ScriptDialogOpeningEventHandler> scriptDialogOpening;
    Registered<ICoreWebView2DocumentTitleChangedEventHandler> titleChanged;
    Registered<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested;
    Registered<ICoreWebView2NotificationReceivedEventHandler> notificationReceived;
    Registered<ICoreWebView2DOMContentLoadedEventHandler> domContentLoaded;

    // A slot counts as 1 when it holds a handler and 0 when empty, so two filled slots give 2. The
    // list below is written out by hand: a slot added to the struct but not to the list would go
    // uncounted.
    int registeredHandlers() const {
        int count = 0;
        for (const bool kept :
             {bool(navigationStarting.handler), bool(frameNavigationStarting.handler),
              bool(navigationCompleted.handler), bool(contentLoading.handler), bool(sourceChanged.handler),
              bool(resourceRequested.handler), bool(webMessage.handler), bool(newWindow.handler),
              bool(downloadStarting.handler), bool(processFailed.handler), bool(permissionRequested.handler),
              bool(scriptDialogOpening.handler), bool(titleChanged.handler), bool(windowCloseRequested.handler),
              bool(notificationReceived.handler), bool(domContentLoaded.handler)})
            count += kept;
        return count;
    }
    // Assigns a fresh, empty set over this one, so new slots are covered without a change here. In
    // a derived class only this base part is reset.
    void releaseHandlers() { *this = {}; }
};

}  // namespace fakes
