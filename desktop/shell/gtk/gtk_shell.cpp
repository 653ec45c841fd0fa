// The GTK 3 + WebKitGTK backend: one window, its menu bar, the web view on
// the window's own origin, bindings, dialogs and the operations.

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend.h"
#include "bindings.h"
#include "gobject_handles.h"
#include "gtk_parts.h"
#include "shell_texts.h"
#include "web_rules.h"
#include "window_fit.h"
#include "window_work.h"

namespace shell {
namespace gtk {

// A later start whose first process is on its way out takes the profile
// over; it waits that long for that process to let go of the profile.
constexpr auto profileWait = std::chrono::seconds(3);
// How often a later start tries again to reach or become the first, and how
// long it waits in between.
constexpr int joinAttempts = 50;
constexpr gulong joinRetryUs = 100 * 1000;

bool openInDefaultHandler(const std::string& url) {
    // Straight to the desktop's handler for the scheme; no command line is built.
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        const GErrorPtr error(raw);
        g_debug("cannot open %s: %s", url.c_str(), error ? error->message : "unknown error");
        return false;
    }
    return true;
}

namespace {

constexpr const char* bridgeWorld = "bridge";
constexpr const char* bridgeHandler = "bridge";
constexpr guint minimumWebKitMinor = 40;  // world-scoped message handlers with replies

// A live page answers beforeunload within moments, even on a busy machine;
// one that has not answered in this time is hung and must not keep the
// window open (WebKit itself would wait for it for ever).
constexpr guint closeGraceMs = 5000;
// A page that takes its web process down again this soon after a reload
// would do so on every reload: stop and tell the user instead of looping.
constexpr gint64 crashRepeatWindowUs = 10 * G_USEC_PER_SEC;
// Start-up (toolkit, web context, icons, the first pages) is over this long
// after the window shows.
constexpr guint startupSettleS = 2;

// What start-up freed stays with the process unless handed back: about
// 2 MiB of free pages amid the heap's live ones, for as long as it runs.
gboolean returnFreedHeap(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

// Long addresses are cut in questions and notices.

// Forwards the page's binding calls to the native handler. It runs in an
// isolated script world, so foreign pages never see the handler at all.
constexpr const char* relayScript = R"((() => {
  const handler = window.webkit.messageHandlers.bridge;
  document.addEventListener("bridge:call", async (event) => {
    let reply;
    let id = null;
    try {
      id = JSON.parse(event.detail).id;
      reply = { id, value: await handler.postMessage(event.detail) };
    } catch (error) {
      reply = { id, error: String(error && error.message !== undefined ? error.message : error) };
    }
    document.dispatchEvent(new CustomEvent("bridge:reply", { detail: JSON.stringify(reply) }));
  });
})();
)";

// The work area (the screen less panels) of the monitor the window opens on.
Size workAreaSize() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {1 << 20, 1 << 20};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return {work.width, work.height};
}

std::string cssColor(Color c) {
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a / 255.0) + ")";
}

// One window of the process, on the process's web store.
class GtkBackend final : public Backend {
public:
    GtkBackend(std::shared_ptr<const Options> options, WebStore& store, std::function<void()> onClosed)
        : keep_(std::move(options)),
          options_(*keep_),
          store_(store),
          onClosed_(std::move(onClosed)),
          context_{*this},
          windowThread_(std::this_thread::get_id()),
          work_([this] {
              g_idle_add_full(
                  G_PRIORITY_DEFAULT,
                  [](gpointer self) {
                      static_cast<GtkBackend*>(self)->work_.runQueued();
                      return G_SOURCE_REMOVE;
                  },
                  this, nullptr);
          }) {}

    Error open();
    // Runs the startup hook; the window's operations work from here on.
    void start();
    bool isOpen() const { return window_ != nullptr; }

    // While a modal box holds the grab (the update question), GTK drops the
    // window manager's close request for the main window before any handler
    // sees it; take it here so that closing the window still works.
    bool takeCloseUnderGrab(GdkEvent* event) {
        if (event->type != GDK_DELETE || !window_ || event->any.window != gtk_widget_get_window(window_) ||
            !gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(window_))))
            return false;
        requestClose();
        return true;
    }

    void reload() override {
        onWindowThread([this] { reloadPage(); });
    }

    void toggleMaximise() override {
        onWindowThread([this] {
            if (!window_ || !loaded_) return;
            if (maximised_)
                gtk_window_unmaximize(GTK_WINDOW(window_));
            else
                gtk_window_maximize(GTK_WINDOW(window_));
        });
    }

    void openURL(std::string url) override {
        onWindowThread([&url] { openInDefaultHandler(url); });
    }

    DialogAnswer messageDialog(const DialogOptions& dialog) override {
        // Nobody is left to answer once the window's loop has ended.
        DialogAnswer answer{{}, "window closed"};
        // A question from another thread (the update check) that comes while
        // the window is still hidden waits for it: asked at once, it would
        // stand alone on the screen, owned by no window, before the program
        // has even appeared.
        if (std::this_thread::get_id() != windowThread_) {
            std::unique_lock lock(shownMutex_);
            shownChanged_.wait(lock, [this] { return shownOrGone_; });
        }
        onWindowThread([&] {
            if (!window_) return;
            GtkWindow* owner = window_ && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
            answer = runMessageDialog(owner, dialog);
        });
        return answer;
    }

private:
    // Runs `work` on the window's thread and waits for it; GTK is not
    // thread-safe, so every operation funnels through here. Once the loop
    // has ended, nothing runs (false).
    template <typename Work>
    bool onWindowThread(Work work) {
        if (std::this_thread::get_id() != windowThread_) return work_.run(std::move(work));
        if (windowGone_) return false;
        work();
        return true;
    }

    void reloadPage() {
        if (!view_) return;
        notice_.hide();
        webkit_web_view_reload(view_);
    }

    // Closing first asks the page (beforeunload); the window goes when
    // WebKit says the page let go, or when the page does not answer.
    void requestClose() {
        if (!window_ || closing_) return;
        if (!view_) {
            destroyWindow();
            return;
        }
        closing_ = true;
        armCloseTimer();
        webkit_web_view_try_close(view_);
    }

    void armCloseTimer() {
        cancelCloseTimer();
        closeTimer_ = g_timeout_add(closeGraceMs, onCloseTimeout, this);
    }

    void cancelCloseTimer() {
        if (closeTimer_) g_source_remove(closeTimer_);
        closeTimer_ = 0;
    }

    void destroyWindow() {
        cancelCloseTimer();
        if (window_) gtk_widget_destroy(window_);
    }

    static gboolean onCloseTimeout(gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        backend->closeTimer_ = 0;
        backend->destroyWindow();
        return G_SOURCE_REMOVE;
    }

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkBackend*>(self)->requestClose();
        return TRUE;
    }

    static void onViewClose(WebKitWebView*, gpointer self) { static_cast<GtkBackend*>(self)->destroyWindow(); }

    // The page objects to being left (beforeunload): the user decides.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
        auto* backend = static_cast<GtkBackend*>(self);
        backend->cancelCloseTimer();
        GtkWindow* owner = backend->window_ ? GTK_WINDOW(backend->window_) : nullptr;
        const bool leave = runMessageDialog(owner, texts::leavePageQuestion()).answer == texts::leavePage;
        webkit_script_dialog_confirm_set_confirmed(dialog, leave);
        if (backend->closing_) {
            if (leave)
                backend->armCloseTimer();
            else
                backend->closing_ = false;
        }
        return TRUE;
    }

    // A crashed or killed web process: one reload brings the page back; a
    // page that goes down again at once gets a notice instead of a loop.
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (backend->closing_) {
            backend->destroyWindow();  // nothing is left to object
            return;
        }
        const gint64 now = g_get_monotonic_time();
        const bool again = backend->lastTermination_ != 0 && now - backend->lastTermination_ < crashRepeatWindowUs;
        backend->lastTermination_ = now;
        if (!again) {
            webkit_web_view_reload(view);
            return;
        }
        backend->showWindow();
        backend->notice_.show(texts::pageCrashedAgain, {{texts::reloadPage, [backend] { backend->reloadPage(); }}});
    }

    // Pages of the listed origins see "granted" up front (above), yet WebKit
    // still asks when they request it. A request names no origin, so the page
    // committed in the window stands for it (the view's address moves to a
    // load's target as soon as it starts); while none is, it is refused. A
    // frame of another origin inside the service's page is refused by WebKit
    // before it gets here. Everything else is refused: notifications of
    // other origins, camera, microphone, location, clipboard and the rest.
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !backend->committedUri_.empty() &&
            notificationsAllowed(backend->committedUri_, backend->options_.notificationOrigins))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = raw ? raw : "";
        auto* backend = static_cast<GtkBackend*>(self);
        // The warm-up load (see open()) is refused once; nothing of it reaches the server.
        if (!backend->warmUp_.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            uri == backend->warmUp_) {
            backend->warmUp_.clear();
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        LinkAction what = linkAction(uri, originScheme);
        if (what == LinkAction::Follow) return FALSE;
        // Straight to the desktop only what the user started (a click or a
        // key in the page); a timer or a script of its own asks first.
        if (what == LinkAction::HandOff && !webkit_navigation_action_is_user_gesture(action)) what = LinkAction::Ask;
        // The decision does not say which frame navigates, so frames are held
        // to the top frame's rule too; deciding later, once the load starts,
        // would be after the page was asked whether it may be left.
        webkit_policy_decision_ignore(decision);
        if (what == LinkAction::Refuse) return TRUE;
        // Out of WebKit's callback before talking to the desktop or the user.
        backend->pendingLinks_.push_back({uri, what});
        if (backend->pendingLinks_.size() == 1) g_idle_add(onPendingLinks, backend);
        return TRUE;
    }

    static gboolean onPendingLinks(gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        std::vector<std::pair<std::string, LinkAction>> links;
        links.swap(backend->pendingLinks_);
        for (const auto& [uri, what] : links) {
            if (!backend->window_) break;
            if (what == LinkAction::HandOff)
                backend->handOff(uri);
            else
                backend->askToOpen(uri);
        }
        return G_SOURCE_REMOVE;
    }

    void handOff(const std::string& uri) {
        if (!openInDefaultHandler(uri)) notice_.show(texts::noHandlerNotice(uri));
    }

    // One question at a time: further requests while it is open are dropped,
    // so a page that keeps asking cannot pile questions up.
    void askToOpen(const std::string& uri) {
        if (linkQuestionOpen_) return;
        const std::string scheme = uriScheme(uri);
        const GObjectPtr<GAppInfo> handler = adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (!handler) {
            notice_.show(texts::noHandlerNotice(uri));
            return;
        }
        const DialogOptions question = texts::openLinkQuestion(uri, g_app_info_get_display_name(handler.get()));
        // Answered later, by the window's own loop: no loop is nested in this one.
        linkQuestionOpen_ = true;
        showMessageDialog(window_ ? GTK_WINDOW(window_) : nullptr, question, [this, uri](const DialogAnswer& answer) {
            linkQuestionOpen_ = false;
            if (answer.answer == texts::openLink) handOff(uri);
        });
    }

    void goBack() {
        if (view_ && webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
    }

    void goForward() {
        if (view_ && webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
    }

    static gboolean onHistoryKey(GtkAccelGroup*, GObject*, guint key, GdkModifierType, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (key == GDK_KEY_Left || key == GDK_KEY_Back)
            backend->goBack();
        else
            backend->goForward();
        return TRUE;
    }

    static gboolean onViewButton(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (event->type != GDK_BUTTON_PRESS) return FALSE;
        if (event->button == 8) {
            backend->goBack();
            return TRUE;
        }
        if (event->button == 9) {
            backend->goForward();
            return TRUE;
        }
        return FALSE;
    }

    void addHistoryKeys() {
        const GObjectPtr<GtkAccelGroup> keys = adopt(gtk_accel_group_new());
        const struct {
            guint key;
            GdkModifierType mask;
        } bindings[] = {
            {GDK_KEY_Left, GDK_MOD1_MASK},
            {GDK_KEY_Right, GDK_MOD1_MASK},
            {GDK_KEY_Back, GdkModifierType(0)},
            {GDK_KEY_Forward, GdkModifierType(0)},
        };
        for (const auto& binding : bindings) {
            gtk_accel_group_connect(keys.get(), binding.key, binding.mask, GtkAccelFlags(0),
                                    g_cclosure_new(G_CALLBACK(onHistoryKey), this, nullptr));
        }
        gtk_window_add_accel_group(GTK_WINDOW(window_), keys.get());
    }

    static gboolean onBindingCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        // The handler lives in a world only our pages have; answering only
        // while one of ours is committed, with no load on its way, also guards
        // the moment another page takes over.
        if (!g_str_has_prefix(backend->committedUri_.c_str(), originUri)) {
            webkit_script_message_reply_return_error_message(reply, "not available on this page");
            return TRUE;
        }
        const GCharPtr message(jsc_value_to_string(value));
        const BindingResult result = callBound(backend->options_.bind, message ? message.get() : "");
        if (!result.err.empty()) {
            webkit_script_message_reply_return_error_message(reply, result.err.c_str());
        } else {
            const GObjectPtr<JSCValue> text =
                adopt(jsc_value_new_string(jsc_value_get_context(value), result.value.c_str()));
            webkit_script_message_reply_return_value(reply, text.get());
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        backend->recordCommittedPage(view, event);
        if (event == WEBKIT_LOAD_COMMITTED) backend->notice_.hide();
        if (event == WEBKIT_LOAD_FINISHED) backend->showWindow();
    }

    // The address of the page the window shows, as far as permissions go:
    // set when a load commits, gone while the next one is on its way.
    void recordCommittedPage(WebKitWebView* view, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) committedUri_.clear();
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const gchar* uri = webkit_web_view_get_uri(view);
        committedUri_ = uri ? uri : "";
    }

    // Once, at the first finished load (or when a page cannot load at all).
    void showWindow() {
        if (loaded_) return;
        loaded_ = true;
        warmUp_.clear();
        gtk_widget_show_all(window_);
        g_timeout_add_seconds_full(G_PRIORITY_LOW, startupSettleS, returnFreedHeap, nullptr, nullptr);
        markShownOrGone();
    }

    void markShownOrGone() {
        {
            std::lock_guard lock(shownMutex_);
            shownOrGone_ = true;
        }
        shownChanged_.notify_all();
    }

    // There is one window only: a page's request for a new one (a link with
    // a target, window.open) goes to the user's browser instead.
    static GtkWidget* onCreateWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && (g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:"))) openInDefaultHandler(uri);
        return nullptr;
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        static_cast<GtkBackend*>(self)->maximised_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        return FALSE;
    }

    static void onDestroy(GtkWidget*, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        backend->cancelCloseTimer();
        backend->store_.remove(backend->view_);
        backend->window_ = nullptr;
        backend->view_ = nullptr;
        // The widgets went with the window: work handed over from now on is refused.
        backend->windowGone_ = true;
        backend->work_.close();
        backend->markShownOrGone();
        if (backend->onClosed_) std::exchange(backend->onClosed_, nullptr)();
    }

    std::shared_ptr<const Options> keep_;
    const Options& options_;
    WebStore& store_;
    std::function<void()> onClosed_;
    Context context_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    NoticeBar notice_;
    LoadFailureNotice failureNotice_;
    ForeignSiteBar siteBar_{options_.service};
    bool loaded_ = false;
    std::string warmUp_;  // the address of the warm-up load until it has been refused
    bool maximised_ = false;
    bool closing_ = false;
    guint closeTimer_ = 0;
    gint64 lastTermination_ = 0;
    std::vector<std::pair<std::string, LinkAction>> pendingLinks_;
    const std::thread::id windowThread_;
    WindowWork work_;
    bool windowGone_ = false;  // the window's thread's own
    std::mutex shownMutex_;
    std::condition_variable shownChanged_;
    bool shownOrGone_ = false;  // under shownMutex_
    std::string committedUri_;
    bool linkQuestionOpen_ = false;
};

Error GtkBackend::open() {
    contentManager_ = adopt(webkit_user_content_manager_new());
    const gchar* const ownPages[] = {originPattern, nullptr};
    const std::string pageScript = bindingScript(options_.bind);
    WebKitUserScript* shim = webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ownPages, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), shim);
    webkit_user_script_unref(shim);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(relayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, ownPages, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), relay);
    webkit_user_script_unref(relay);
    answerGrantedNotificationRequests(contentManager_.get(), options_.notificationOrigins);
    g_signal_connect(contentManager_.get(), "script-message-with-reply-received::bridge", G_CALLBACK(onBindingCall),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_.get(), bridgeHandler,
                                                                                bridgeWorld)) {
        return "nelze zaregistrovat obsluhu stránek";
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A group of its own, which its boxes join: a modal box of one window
    // leaves the process's other windows usable.
    const GObjectPtr<GtkWindowGroup> group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), GTK_WINDOW(window_));
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    const WindowFit fit = fitWindow(options_.size, options_.minSize, workAreaSize());
    gtk_window_set_default_size(GTK_WINDOW(window_), fit.size.width, fit.size.height);
    if (fit.minimum.width > 0 || fit.minimum.height > 0) {
        GdkGeometry hints{};
        hints.min_width = fit.minimum.width;
        hints.min_height = fit.minimum.height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    keepFrameInWorkArea(GTK_WINDOW(window_), fit.minimum);

    // The theme's own grey would show for a frame before the page paints.
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    const std::string rule = "window { background-color: " + cssColor(options_.background) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", store_.context(), "user-content-manager",
                                         contentManager_.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    const GdkRGBA background{options_.background.r / 255.0, options_.background.g / 255.0,
                             options_.background.b / 255.0, options_.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    failureNotice_.attach(view_);  // first: its own link goes before the navigation policy below
    siteBar_.attach(view_, failureNotice_);
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreateWindow), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(onViewButton), this);
    store_.add(view_, options_);

    // Loading before the menu bar is built lets the web process start
    // meanwhile. WebKit starts connecting for a page load as soon as it is
    // asked for one, before the web process even runs: asking for the server
    // and refusing that load before it sends anything warms the connection
    // that the loader's probe then uses, so the probe waits for no handshake.
    if (!options_.preconnect.empty()) {
        warmUp_ = options_.preconnect + "/";
        webkit_web_view_load_uri(view_, warmUp_.c_str());
    }
    webkit_web_view_load_uri(view_, originUri);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (GtkWidget* menuBar = buildMenuBar(options_.menu, GTK_WINDOW(window_))) {
        gtk_box_pack_start(GTK_BOX(column), menuBar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(column), notice_.widget(), FALSE, FALSE, 0);
    if (!store_.unusableFolders().empty()) gtk_box_pack_start(GTK_BOX(column), newStoreNotice(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), siteBar_.widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    handleDownloads(store_.context(), view_, GTK_BOX(column), store_.downloadWork());
    gtk_container_add(GTK_CONTAINER(window_), column);
    addHistoryKeys();
    gtk_widget_grab_focus(GTK_WIDGET(view_));

    return {};
}

void GtkBackend::start() {
    if (options_.onStartup) {
        std::thread([hook = options_.onStartup, context = &context_] { hook(context); }).detach();
    }
}

// The process's windows: its own, and those it opens for later starts on the
// same profile. The process runs until the last of them has closed.
class WindowSet {
public:
    explicit WindowSet(WebStore& store) : store_(store) { gdk_event_handler_set(onEvent, this, nullptr); }

    // Opens a window; `closed` runs once it has closed.
    Error open(std::shared_ptr<const Options> options, std::function<void()> closed) {
        // Background tasks may still hold the context when the window has
        // closed, so the backend outlives it, until the process ends.
        auto* backend = new GtkBackend(std::move(options), store_, [this, closed = std::move(closed)] {
            std::erase_if(open_, [](const GtkBackend* window) { return !window->isOpen(); });
            if (closed) closed();
            if (open_.empty()) gtk_main_quit();
        });
        if (Error err = backend->open(); !err.empty()) return err;
        open_.push_back(backend);
        backend->start();
        return {};
    }

private:
    static void onEvent(GdkEvent* event, gpointer self) {
        for (GtkBackend* backend : static_cast<WindowSet*>(self)->open_) {
            if (backend->takeCloseUnderGrab(event)) return;
        }
        gtk_main_do_event(event);
    }

    WebStore& store_;
    std::vector<GtkBackend*> open_;
};

Error checkToolkit() {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) {
            return "nelze otevřít displej: proměnná DISPLAY není nastavena";
        }
        return std::string("nelze otevřít displej ") + (display && *display ? display : wayland);
    }
    if (webkit_get_major_version() < 2 ||
        (webkit_get_major_version() == 2 && webkit_get_minor_version() < minimumWebKitMinor)) {
        return "WebKitGTK je příliš starý (potřebná verze 2." + std::to_string(minimumWebKitMinor) + " nebo novější)";
    }
    return {};
}

}  // namespace
}  // namespace gtk

Error run(const Options& options) {
    if (Error err = gtk::checkToolkit(); !err.empty()) return err;
    gtk::setApplicationId(options.applicationId);
    gtk::setDefaultWindowIcon();

    // Starts on one profile share this process's web store: a later start's
    // window opens in the first, so one network process writes the profile.
    // Lives until the process ends, as the windows do.
    auto* shared = new gtk::SharedProfile();
    auto role = gtk::SharedProfile::Role::Alone;
    if (options.sharing.optionsFor && !options.profile.data.empty()) {
        for (int attempt = 0; attempt < gtk::joinAttempts; ++attempt) {
            role = shared->join(options.profile.data);
            if (role != gtk::SharedProfile::Role::Later) break;
            const gtk::SharedProfile::Forwarded forwarded = shared->forward(options.sharing.handOver);
            if (forwarded.outcome == gtk::SharedProfile::Outcome::Closed) return {};
            if (forwarded.outcome == gtk::SharedProfile::Outcome::Failed)
                return "okno v běžícím procesu programu skončilo s chybou (" + forwarded.err + ")";
            g_usleep(gtk::joinRetryUs);
        }
        // Never in: keep to the profile lock alone.
        if (role == gtk::SharedProfile::Role::Later) role = gtk::SharedProfile::Role::Alone;
    }

    auto* store = new gtk::WebStore();
    if (Error err = store->open(options.profile, gtk::profileWait); !err.empty()) return err;
    auto* windows = new gtk::WindowSet(*store);
    if (Error err = windows->open(std::shared_ptr<const Options>(std::shared_ptr<void>(), &options), {}); !err.empty())
        return err;
    if (role == gtk::SharedProfile::Role::First) {
        shared->serve([windows, optionsFor = options.sharing.optionsFor](const std::string& handOver,
                                                                         std::function<void()> closed) -> Error {
            std::shared_ptr<const Options> forwarded = optionsFor(handOver);
            if (!forwarded) return "no window for this start";
            return windows->open(std::move(forwarded), std::move(closed));
        });
    }
    gtk_main();
    shared->leave();
    store->close();
    return {};
}

}  // namespace shell
