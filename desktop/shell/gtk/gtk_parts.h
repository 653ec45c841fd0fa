#pragma once

// Pieces of the GTK backend, each in a file of its own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "load_failure_page.h"
#include "profile_lock.h"
#include "profile_meeting.h"
#include "shell.h"

namespace shell::gtk {

// The window's own origin: a custom scheme with a host, so that relative
// URLs resolve onto it and allow lists match it.
inline constexpr const char* originScheme = "brikolt";
inline constexpr const char* originHost = "app";
inline constexpr const char* originUri = "brikolt://app/";
inline constexpr const char* originPattern = "brikolt://app/*";

// Once the window manager's frame is known, shrinks the window where frame
// and all would not fit the work area (`minimum` as fitted for the screen).
void keepFrameInWorkArea(GtkWindow* window, Size minimum);

// Hands `url` to the desktop's default handler for its scheme (no command
// line is built); false when none took it.
bool openInDefaultHandler(const std::string& url);

// Answers one request of the web view for the custom scheme.
void answerAssetRequest(WebKitURISchemeRequest* request, const AssetOptions& assets);

// The native menu bar for `menu`, its shortcuts added to `window`; null when
// the menu shows no entry. The menu must outlive the widgets.
GtkWidget* buildMenuBar(const Menu& menu, GtkWindow* window);

// Pages of `origins` (those granted notifications up front) that ask for the
// permission without a click get "granted", as in a browser.
void answerGrantedNotificationRequests(WebKitUserContentManager* content, const std::vector<std::string>& origins);

// Once the toolkit has started, before the window opens: the id that Wayland desktops match the window to
// its desktop entry by, and the X11 window class (StartupWMClass) from its
// last part. Empty leaves GTK's defaults.
void setApplicationId(const std::string& id);

// Gives every window opened from now on, dialogs included, the program's icon.
void setDefaultWindowIcon();

// Shows a message dialog, modal to `owner` when given, and waits for the answer.
DialogAnswer runMessageDialog(GtkWindow* owner, const DialogOptions& dialog);

// The same dialog without waiting (no loop of its own): `answered` runs with
// the answer. Nothing runs when the dialog goes with its owner, or is
// destroyed by the caller, unanswered. Returns the dialog.
GtkWidget* showMessageDialog(GtkWindow* owner, const DialogOptions& dialog,
                             std::function<void(const DialogAnswer&)> answered);

// Once the toolkit has started: message bars of the screen look as their
// type says (information, warning, failure).
void addBarStyles(GdkScreen* screen);

// A bar that says the run keeps nothing, and why in a word.
GtkWidget* newStoreNotice();

// Takes over the downloads of `view`, one of the context's views, with a
// message bar for them at the end of `column`; the web view writes into work
// folders under `workRoot`, a folder of this user's alone. `route` names the
// view whose bar takes a download of `view`'s page (its own, or another
// window's); none cancels it. `userDownload` says whether the click or key
// that started a download may still start one.
void handleDownloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* column, const std::string& workRoot,
                     std::function<WebKitWebView*()> route, std::function<bool()> userDownload);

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
    Error open(const ProfileOptions& profile, std::chrono::milliseconds wait, ProfileLock held = {});
    // Once every window has closed.
    void close();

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
    std::filesystem::path temporary_;  // a run's own folder when it keeps nothing
};

// Where later starts on the profile meet the process that holds it: a
// socket in the profile folder (profile_meeting.h).
class SharedProfile {
public:
    enum class Role {
        Alone,  // nothing to meet on (no usable profile folder)
        First,  // this process holds the profile, and opens the windows of later starts
        Later,  // connected to the process that holds it
        Busy,   // the profile is held, but no one listens yet (or any more): join again
        Apart,  // the profile is held by a process this start may not meet
    };
    enum class Outcome {
        Closed,  // the window has closed
        Retry,   // the first process is on its way out: join again
        Apart,   // it shows on another display or session
        Failed,
    };
    struct Forwarded {
        Outcome outcome;
        std::string err;  // with Failed
    };
    // Opens a later start's window for what it handed over; calls `closed`
    // once when the window has closed, and never when it returns an error.
    using OpenWindow = std::function<Error(const std::string& handOver, std::function<void()> closed)>;

    // Where this process shows: the display as the toolkit opened it, and
    // the login session (either may be empty when unknown).
    SharedProfile(std::string display, std::string session);
    SharedProfile(const SharedProfile&) = delete;
    SharedProfile& operator=(const SharedProfile&) = delete;
    ~SharedProfile();

    Role join(const std::filesystem::path& profileDir);
    // First: the profile's lock, for the store.
    ProfileLock takeLock() { return std::move(lock_); }
    // Later: asks the first process for a window and waits until it has closed.
    Forwarded forward(const std::string& handOver);
    // First: later starts' windows open through `open` from now on.
    void serve(OpenWindow open);
    // First: takes the socket away; starts that reached this process and
    // have no answer yet are told it is ending, so they take the profile over.
    void leave();

private:
    struct Peer;
    static gboolean onListenerReady(gint fd, GIOCondition, gpointer self);
    static gboolean onPeerReady(gint fd, GIOCondition, gpointer peer);
    static gboolean onPeerSilent(gpointer peer);
    void acceptWaiting(bool ending);
    void readFrom(Peer& peer);
    void answer(unsigned long serial, MeetingAnswer answer, const std::string& why = {});
    void drop(unsigned long serial);

    std::string display_;
    std::string session_;
    std::filesystem::path dir_;
    ProfileLock lock_;
    FileDescriptor listener_;
    FileDescriptor connection_;  // Later: to the first process
    SourceId listenerWatch_;
    OpenWindow open_;
    std::vector<std::unique_ptr<Peer>> peers_;
    unsigned long nextSerial_ = 0;
};

// The display this process shows on, as the toolkit opened it: the X
// display's name, or the Wayland socket's path.
std::string displayIdentity();

// A button of a notice bar and what it does; the bar stays unless that hides it.
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

// A short message across the top of the page, with buttons for what can be
// done about it and, when `closable`, a close button. The widget belongs to
// the container it is packed into.
class NoticeBar {
public:
    explicit NoticeBar(bool closable = true);
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    void show(const std::string& text, std::vector<NoticeAction> actions = {},
              GtkMessageType type = GTK_MESSAGE_WARNING);
    void hide();

private:
    static void onResponse(GtkInfoBar* bar, gint response, gpointer self);

    GtkWidget* bar_;
    GtkWidget* label_;
    std::vector<GtkWidget*> buttons_;
    std::vector<NoticeAction> actions_;
};

// Shows the window's own page in place of WebKit's error page when a web
// page cannot be loaded, and loads it again by itself while its server is
// unreachable: at once when the network comes back, else at growing intervals.
class LoadFailureNotice {
public:
    LoadFailureNotice() = default;
    LoadFailureNotice(const LoadFailureNotice&) = delete;
    LoadFailureNotice& operator=(const LoadFailureNotice&) = delete;
    ~LoadFailureNotice();

    // Before the view's other decide-policy handlers are connected: the
    // notice's own "Zkusit znovu" link is taken here.
    void attach(WebKitWebView* view);
    // Whether the view shows the notice now (from its commit on).
    bool showing() const { return shown_.has_value(); }

private:
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);
    static gboolean onRetryTime(gpointer self);

    void show(LoadFailure failure, const std::string& uri);
    void retry();
    void cancelTimer();

    WebKitWebView* view_ = nullptr;
    GNetworkMonitor* monitor_ = nullptr;  // a reference of ours
    gulong networkHandler_ = 0;
    std::string failedUri_;
    std::string backUri_;                 // where the insecure notice's "Zpět" leads; empty for nowhere
    std::optional<LoadFailure> pending_;  // the notice's own load, until it commits
    std::optional<LoadFailure> shown_;    // what the view shows; none while it shows a page
    int attempt_ = 0;
    guint timer_ = 0;
};

// What a script of ours run in a page answered: its value (null when the
// script failed), or `cancelled` when its run was called off with the
// record that asked, which may be gone.
struct ScriptAnswer {
    GObjectPtr<JSCValue> value;
    bool cancelled = false;
};
inline ScriptAnswer finishScript(GObject* source, GAsyncResult* result) {
    GError* raw = nullptr;
    GObjectPtr<JSCValue> value{webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw)};
    const GErrorPtr error{raw};
    return {std::move(value), error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)};
}

// Files dragged in from another program reach the page under the pointer.
// This WebKit gives a drop no files of its own (its fix for CVE-2025-13947
// turned file access off for every drop), so such a drop is taken here and
// handed to the page as the file dialog hands files: through a file input
// of `world`, our own script world, then a drop event with those files at
// the same point. Drags from our own windows, and drops that carry no local
// file, stay WebKit's.
class FileDrop {
public:
    FileDrop() = default;
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;
    ~FileDrop();

    void attach(WebKitWebView* view, const char* world);

private:
    static void onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                               gpointer self);
    static gboolean onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static void onHandedIn(GObject* source, GAsyncResult* result, gpointer self);
    gboolean passToEngine(GdkDragContext* context, gint x, gint y, guint time);
    void handIn(gint x, gint y);

    WebKitWebView* view_ = nullptr;
    const char* world_ = nullptr;
    std::vector<gulong> engineDrop_;  // WebKit's own drop handlers, held back
    gulong ownDrop_ = 0;
    GObjectPtr<GdkDragContext> drag_;   // the drag whose files are known
    std::vector<std::string> files_;    // its local files
    std::vector<std::string> handing_;  // for our input's chooser, while the script runs
    GObjectPtr<GCancellable> script_;
};

// A bar above the page while the window shows a top-level page outside the
// service: it names the host (or says the page's origin is unknown) and
// says when the connection is not secure, with "Otevřít v prohlížeči" and
// "Zpět do služby". It only informs: every
// navigation goes ahead as before, so sign-in pages of identity providers
// work in the window.
class ForeignSiteBar {
public:
    explicit ForeignSiteBar(const ServiceOptions& service);
    ForeignSiteBar(const ForeignSiteBar&) = delete;
    ForeignSiteBar& operator=(const ForeignSiteBar&) = delete;

    GtkWidget* widget() const { return bar_.widget(); }
    // After `failure` has been attached to the view: a failed load's notice
    // shows no bar.
    void attach(WebKitWebView* view, const LoadFailureNotice& failure);

private:
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void openInBrowser();
    void backToService();

    const ServiceOptions& service_;
    NoticeBar bar_{false};
    WebKitWebView* view_ = nullptr;
    const LoadFailureNotice* failure_ = nullptr;
    std::string page_;        // the foreign page's address while the bar shows
    bool committed_ = false;  // the view has committed a page before
};

}  // namespace shell::gtk
