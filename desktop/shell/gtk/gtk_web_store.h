#pragma once

// The process's one web context, on the profile folder it holds.

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "profile_lock.h"
#include "shell.h"
#include "temporary_store.h"

namespace shell::gtk {

// The process's one web context, on the profile folder it holds; every
// window of the process shows its pages through it, so one network process
// keeps the profile's cookies and storage.
class WebStore {
public:
    // Holds the profile (waiting up to `wait` for a process that has it) and
    // makes the context on it. When another process keeps the profile, the
    // context keeps everything in memory, starting with the profile's
    // cookies, and says so on standard error. Profile or cache folders that
    // cannot be made the user's alone are not used at all: the context keeps
    // nothing, and says so. An empty profile: in memory. A lock the caller
    // already `held` is used as it is.
    [[nodiscard]] Error open(const ProfileOptions& profile, std::chrono::milliseconds wait, ProfileLock held = {});
    // Once every window has closed.
    void close();
    // Removes a run's own folder at once: the process is about to end some
    // other way than close().
    void dropTemporary() { temporary_.remove(); }

    WebKitWebContext* context() const { return context_.get(); }
    // Why the profile's folders are not used; empty when they are.
    const Error& unusableFolders() const { return unusable_; }
    // Where the web view writes downloads until they are done: a folder of
    // this user's alone.
    const std::string& downloadWork() const { return downloadWork_; }

    // A window's view, with the options its own pages and permissions follow.
    void add(WebKitWebView* view, const Options& options);
    void remove(WebKitWebView* view);

private:
    const Options* optionsOf(WebKitWebView* view) const;
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onInitialiseNotifications(WebKitWebContext* context, gpointer self);

    ProfileLock lock_;
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::pair<WebKitWebView*, const Options*>> windows_;
    Error unusable_;
    std::string downloadWork_;
    void watchEnding();
    static gboolean onEndSignal(gpointer self);

    TemporaryStore temporary_;  // a run's own folder when it keeps nothing
    SourceId terminateWatch_;
    SourceId hangUpWatch_;
    // Last, so it is joined before the rest goes; it holds its own copy of the folder's path.
    std::jthread sweep_;
};

}  // namespace shell::gtk
