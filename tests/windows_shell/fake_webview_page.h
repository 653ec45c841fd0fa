/*
 * Plays out navigations, requests, pop-ups, downloads, dialogs and process failures against the
 * handlers the program registered. The usual path is to check the handler slot, build an args
 * object, raise the event and act on what the handler left in the args. Where the program may
 * defer its answer, the consequence sits in the args' onAnswer, and read() is called here only
 * when no deferral was taken. Main-frame navigations share lastNavigationId and finish through
 * complete(). Counters such as runtimeDialogs and runtimeWindows record what the runtime would
 * have done by itself.
 */
#pragma once

// What a page or the user does to the fake web view, raised as the runtime
// raises its events; call on the window's thread. A closed web view raises
// nothing.

#include "fake_webview.h"

namespace fakes {

// Returns whether the navigation went through, not whether the page loaded: a document answered
// with 404 still returns true. False means that NavigationStarting could not be raised or its
// handler cancelled.
inline bool WebView::navigate(const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (closed || !navigationStarting.handler) return false;
    const UINT64 id = ++lastNavigationId;
    const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
    if (!raise(navigationStarting, args.get())) return false;
    // A cancelled navigation still completes, under the id it started with, but page and source
    // keep their old values.
    if (args->cancelled) {
        complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return false;
    }
    page.clear();
    // The new document ends any unresponsive spell, so scripts that were waiting run now, before
    // the document is requested. They and the handler above ran after the first check of closed,
    // hence the second one below.
    answerAgain();
    // Resource filters see the address without its fragment: "/prehled#top" is requested as
    // "/prehled". With no '#', find gives npos and substr keeps the whole text. The source set
    // below keeps the fragment.
    const std::wstring document = uri.substr(0, uri.find(L'#'));
    if (!closed && covered(document, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, Source::mainFrame) &&
        resourceRequested.handler) {
        const auto request = make<ResourceRequestedArgs>(
            make<ResourceRequest>(document, L"GET", std::vector<std::pair<std::wstring, std::wstring>>{}),
            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
        raise(resourceRequested, request.get());
        // The program's own answer overrides the success and status passed in: 200 succeeds, 404
        // fails but still puts its body in page. Without an answer the caller's values stand and
        // page stays empty.
        if (const ResourceResponse* answer = request->response()) {
            success = answer->status < 400;
            status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            page = answer->body;
        }
    }
    source = uri;
    raise(sourceChanged, make<SourceChangedArgs>(true).get());
    // A failure from the network shows the runtime's error page.
    raise(contentLoading, make<ContentLoadingArgs>(id, !success && page.empty()).get());
    // After ContentLoading, before NavigationCompleted
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events).
    raise(domContentLoaded, static_cast<ICoreWebView2DOMContentLoadedEventArgs*>(nullptr));
    complete(id, success, status);
    return true;
}

// A navigation that starts and ends without a new document: no SourceChanged or ContentLoading is
// raised, and page and source stay. It completes as failed either way, so true only means that the
// program did not cancel it.
inline bool WebView::navigateToNothing(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (closed || !navigationStarting.handler) return false;
    const UINT64 id = ++lastNavigationId;
    const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
    if (!raise(navigationStarting, args.get())) return false;
    complete(id, false, args->cancelled ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED : status);
    return !args->cancelled;
}

// A navigation that turns into a download: it completes as aborted first, and only then is the
// download raised. True says the navigation was let through, even if the download is refused
// afterwards.
inline bool WebView::navigateToDownload(const std::wstring& uri, const std::wstring& path) {
    if (closed || !navigationStarting.handler) return false;
    const UINT64 id = ++lastNavigationId;
    const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
    if (!raise(navigationStarting, args.get())) return false;
    if (args->cancelled) {
        complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return false;
    }
    complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    download(path);
    return true;
}

// Frames take id 0 and leave lastNavigationId alone, so the main frame's numbering has no gaps. No
// completion follows.
inline bool WebView::navigateFrame(const std::wstring& uri) {
    if (closed || !frameNavigationStarting.handler) return false;
    const auto args = make<NavigationStartingArgs>(uri, 0, userInitiated);
    return raise(frameNavigationStarting, args.get()) && !args->cancelled;
}

// A request the program did not ask to see goes to the network list instead of the handler. The
// args come back in both cases, so the caller can look at the response, if one was set.
inline ComPtr<ResourceRequestedArgs> WebView::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind,
                                                      std::vector<std::pair<std::wstring, std::wstring>> headers,
                                                      const std::wstring& method, Source from) {
    const auto args = make<ResourceRequestedArgs>(make<ResourceRequest>(uri, method, std::move(headers)), kind);
    if (!closed && covered(uri, kind, from) && resourceRequested.handler) {
        raise(resourceRequested, args.get());
    } else {
        network.push_back(uri);
    }
    return args;
}

inline std::vector<std::wstring> WebView::message(const std::wstring& from, const std::wstring& text) {
    // Cleared first, so the result holds just the replies to this message. It is a copy: a reply
    // posted after the handler returns is not in it.
    posted.clear();
    if (closed || !webMessage.handler) return posted;
    const auto args = make<WebMessageArgs>(from, text);
    raise(webMessage, args.get());
    return posted;
}

inline ComPtr<NewWindowArgs> WebView::requestWindow(const std::wstring& uri, Features features) {
    // One activation pays for one window: a second request without a new one counts as not
    // user-initiated. The activation is used up even when no handler is there, but left alone
    // while userInitiated is false.
    const bool user = userInitiated && std::exchange(activation, false);
    const auto args =
        make<NewWindowArgs>(this, uri, user, features, requestingFrame.empty() ? source : requestingFrame);
    if (closed || !newWindow.handler) return args;
    // Runs when the answer is read, which may be after this method has returned, so it holds a
    // reference to the view and its own copy of the address.
    args->onAnswer = [self = ComPtr<WebView>::share(this), uri](NewWindowArgs& a) {
        a.markRead();
        if (a.newWindow) {
            // The cast is unchecked: the program must hand back one of these fakes as the new
            // window.
            auto* opened = static_cast<WebView*>(a.newWindow.get());
            // Counted at the moment of the answer, so filters added later, before the posted
            // navigation, do not show up in it.
            opened->filtersAtFirstNavigation = opened->filters.size();
            // The pop-up starts from the queue, not inside the answer. popUpsStart is copied now,
            // so changing it later does not affect a pop-up already answered.
            self->post_([self, opened = ComPtr<WebView>::share(opened), uri, start = self->popUpsStart] {
                if (!opened->closed && start != PopUpStart::quiet)
                    opened->completeInitialBlank(start == PopUpStart::blankCompletes);
                // Completing the initial blank page may have closed the pop-up, so closed is
                // checked again. A pop-up asked for about:blank has nowhere further to go.
                if (opened->closed || uri == L"about:blank") return;
                if (self->popUpGoes)
                    self->popUpGoes(*opened.get(), uri);
                else
                    opened->navigate(uri);
            });
        } else if (!a.handled) {
            ++self->runtimeWindows;
        }
    };
    // Marks only the time the handler itself runs; the answer is read after the flag is down
    // again.
    inNewWindowHandler = true;
    const bool raised = raise(newWindow, args.get());
    inNewWindowHandler = false;
    if (raised && !args->deferred) args->read();
    return args;
}

// A drop counts as a user's act whatever userInitiated was. The click comes before the request,
// which settles user-initiation at once, so the old value can be put back straight after.
inline ComPtr<NewWindowArgs> WebView::dropFile(const std::wstring& fileUri) {
    const bool user = std::exchange(userInitiated, true);
    click();
    auto args = requestWindow(fileUri);
    userInitiated = user;
    return args;
}

inline void WebView::setTitle(const std::wstring& text) {
    // Set before the event, which carries no args: the handler has to ask the view for the title.
    title = text;
    raise(titleChanged, static_cast<IUnknown*>(nullptr));
}

inline ComPtr<Notification> WebView::notify(const std::wstring& titled, const std::wstring& body) {
    const auto notification = make<Notification>(titled, body);
    const auto args = make<NotificationArgs>(notification);
    args->onAnswer = [self = ComPtr<WebView>::share(this)](NotificationArgs& a) {
        if (!a.notification->handled) ++self->runtimeNotifications;
    };
    if (closed) return notification;
    // With no handler the args are still read, so the notification counts as one the runtime shows
    // itself. If there is a handler but raising fails, nothing is counted.
    if (!notificationReceived.handler || raise(notificationReceived, args.get())) {
        if (!args->deferred) args->read();
    }
    return notification;
}

inline std::wstring WebView::download(const std::wstring& path) {
    if (closed || !downloadStarting.handler) return path;
    // The first downloads pass without a permission request: with downloadsUnasked at 1, the first
    // starts directly and the second asks.
    if (downloadsUnasked > 0) {
        --downloadsUnasked;
        return startDownload(path);
    }
    // Shared because a deferred decision can come after this method has returned. The caller then
    // gets the path it passed in, and the later result stays in the shared string.
    const auto taken = std::make_shared<std::wstring>(path);
    const auto held = [this, self = ComPtr<WebView>::share(this), path, taken](const PermissionArgs& a) {
        if (a.state == COREWEBVIEW2_PERMISSION_STATE_ALLOW) {
            *taken = startDownload(path);
            return;
        }
        // Left at the default, the runtime asks with a prompt of its own.
        if (a.state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) ++runtimeDialogs;
        // Reached for a denial and for the default alike, so an unanswered request adds to both
        // runtimeDialogs and downloadsCancelled.
        ++downloadsCancelled;
    };
    // askPermission returns without calling back when there is no handler, so the decision is made
    // here, with the state fresh args start with.
    if (!permissionRequested.handler) {
        held(*make<PermissionArgs>(source, COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS).get());
        return path;
    }
    askPermission(source, COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, held);
    return *taken;
}

// Returns the path as the handler left it. With a deferral that is the path so far, and the saved
// or cancelled count waits for the answer.
inline std::wstring WebView::startDownload(const std::wstring& path) {
    if (closed || !downloadStarting.handler) return path;
    lastDownload = make<DownloadArgs>(path);
    downloads.push_back(lastDownload);
    lastDownload->onAnswer = [self = ComPtr<WebView>::share(this)](DownloadArgs& a) {
        ++(a.cancelled ? self->downloadsCancelled : self->downloadsSaved);
    };
    if (raise(downloadStarting, lastDownload.get()) && !lastDownload->deferred) lastDownload->read();
    return lastDownload->path;
}

// Calls decided once the answer is read. If the view is closed, has no handler or the raise fails,
// decided is not called from here.
inline void WebView::askPermission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                   std::function<void(const PermissionArgs&)> decided) {
    if (closed || !permissionRequested.handler) return;
    const auto args = make<PermissionArgs>(uri, kind);
    args->onAnswer = [self = ComPtr<WebView>::share(this), decided](PermissionArgs& a) { decided(a); };
    if (raise(permissionRequested, args.get()) && !args->deferred) args->read();
}

inline void WebView::scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                                  const std::wstring& initial, std::function<void(const ScriptAnswer&)> answered,
                                  const std::wstring& frame) {
    if (closed) return;
    // With the runtime's own dialogs on, or no handler, the script gets a default answer at once.
    // On a closed view, answered is not called at all.
    if (settings->values["scriptDialogs"] || !scriptDialogOpening.handler) {
        ++runtimeDialogs;
        answered({});
        return;
    }
    const auto args = make<ScriptDialogArgs>(kind, frame.empty() ? source : frame, message, initial);
    args->onAnswer = [self = ComPtr<WebView>::share(this), kind, answered](ScriptDialogArgs& a) {
        ScriptAnswer answer;
        answer.raised = true;
        answer.accepted = a.accepted;
        // prompt() gives the text only when accepted.
        if (a.accepted && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) answer.text = a.result;
        answered(answer);
    };
    if (raise(scriptDialogOpening, args.get()) && !args->deferred) args->read();
}

inline void WebView::failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (closed || !processFailed.handler) return;
    // Reported unresponsive: its main thread is held, by a script or a busy system.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) busy = true;
    // "A new render process is created automatically and navigated to an
    // error page"
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2processfailedkind):
    // a navigation of the runtime's own, which no NavigationStarting
    // announces, before or after the event (the reference names no order).
    const auto errorPage = [this] {
        // The failed page is gone, so its waiting scripts are dropped, not run as in
        // answerAgain(). source keeps the failed page's address.
        busy = false;
        waitingScripts_.clear();
        const UINT64 id = ++lastNavigationId;
        page.clear();
        raise(contentLoading, make<ContentLoadingArgs>(id, true).get());
        complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    };
    const bool exited = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (exited && errorPageFirst) errorPage();
    const auto args = make<ProcessFailedArgs>(kind);
    raise(processFailed, args.get());
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close();
    // The handler may have closed the view, and a closed view gets no error page. errorPageFirst
    // picks one of the two places, so the page shows at most once.
    if (exited && !errorPageFirst && !closed) errorPage();
}

inline void WebView::answerAgain() {
    busy = false;
    if (!closed && !waitingScripts_.empty()) runScripts();
}

// Reports once per turn of the queue while the page stays busy: 3 gives up to three reports, and
// the call with 0 stops. Anything that clears busy in between, such as a navigation, ends the
// series early.
inline void WebView::stayUnresponsive(int reports) {
    if (reports <= 0 || closed) return;
    // Set here as well as in failProcess(), which returns before setting it when no handler is
    // registered.
    busy = true;
    ++unresponsiveReports;
    failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    post_([this, self = ComPtr<WebView>::share(this), reports] {
        if (busy) stayUnresponsive(reports - 1);
    });
}

inline bool WebView::answerLeaving(Leaving now) {
    leaving = now;
    if (closed || pendingLeave_.empty()) return false;
    // Emptied before leavePage() runs, so a new pending leave made there is not wiped out. Without
    // a pending one, the answer is just kept in leaving.
    leavePage(std::exchange(pendingLeave_, {}));
    return true;
}

}  // namespace fakes
