// The GTK 3 + WebKitGTK backend: one window, its menu bar, the web view on
// the window's own origin, bindings, dialogs and the operations.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend.h"
#include "bindings.h"
#include "gobject_handles.h"
#include "gtk_parts.h"
#include "private_directory.h"
#include "shell_texts.h"
#include "web_rules.h"
#include "window_fit.h"

namespace shell {
namespace gtk {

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
// Long addresses are cut in questions and notices.
constexpr std::size_t shownAddressLength = 200;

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

std::filesystem::path xdgDirectory(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && std::filesystem::path(value).is_absolute()) return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : g_get_home_dir()) / underHome;
}

// The profile is named after the executable, so a renamed copy keeps a
// profile (and a login) of its own.
std::string executableName() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.filename().empty()) return exe.filename().string();
    return g_get_prgname() ? g_get_prgname() : "brikolt";
}

std::string shownAddress(const std::string& uri) {
    if (uri.size() <= shownAddressLength) return uri;
    // Cut on a character boundary of the UTF-8 text.
    std::size_t end = shownAddressLength;
    while (end > 0 && (static_cast<unsigned char>(uri[end]) & 0xC0) == 0x80) --end;
    return uri.substr(0, end) + "…";
}

std::string noHandlerNotice(const std::string& uri) {
    return "Odkaz „" + shownAddress(uri) + "“ nelze otevřít: v počítači není aplikace, která by ho otevřela.";
}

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

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(const Options& options) : options_(options), context_{*this} {}

    Error open();
    void runLoop();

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
        if (!running_) return {{}, "window closed"};
        return onWindowThread([&] {
            GtkWindow* owner = window_ && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
            return runMessageDialog(owner, dialog);
        });
    }

private:
    // Runs `work` on the window's thread and waits for it; GTK is not
    // thread-safe, so every operation funnels through here.
    template <typename Work>
    auto onWindowThread(Work work) -> decltype(work()) {
        using Result = decltype(work());
        if (g_main_context_is_owner(g_main_context_default())) return work();
        if (!running_) return Result();
        std::packaged_task<Result()> task(std::move(work));
        std::future<Result> done = task.get_future();
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                (*static_cast<std::packaged_task<Result()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            &task);
        return done.get();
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

    // While a modal box holds the grab (the update question), GTK drops the
    // window manager's close request for the main window before any handler
    // sees it; take it here so that closing the window still ends the run.
    static void onEvent(GdkEvent* event, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (event->type == GDK_DELETE && gtk_grab_get_current() && backend->window_ &&
            event->any.window == gtk_widget_get_window(backend->window_)) {
            backend->requestClose();
            return;
        }
        gtk_main_do_event(event);
    }

    static void onViewClose(WebKitWebView*, gpointer self) { static_cast<GtkBackend*>(self)->destroyWindow(); }

    // The page objects to being left (beforeunload): the user decides.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
        auto* backend = static_cast<GtkBackend*>(self);
        backend->cancelCloseTimer();
        const DialogOptions question{
            .kind = "question",
            .title = "Odejít ze stránky?",
            .message = "Změny, které jste na stránce provedli, nemusí být uloženy.",
            .buttons = {"Odejít", "Zůstat"},
            .defaultButton = "Zůstat",
            .cancelButton = "Zůstat",
            .icon = {},
        };
        GtkWindow* owner = backend->window_ ? GTK_WINDOW(backend->window_) : nullptr;
        const bool leave = runMessageDialog(owner, question).answer == "Odejít";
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
        backend->notice_.show(texts::pageCrashedAgain, texts::reloadPage,
                              [backend] { backend->reloadPage(); });
    }

    // Only the service's own origin may notify; granted up front, its pages
    // see "granted" before they ask.
    static void onInitialiseNotifications(WebKitWebContext* context, gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        GList* allowed = nullptr;
        for (const std::string& origin : backend->options_.notificationOrigins) {
            if (const std::string canonical = uriOrigin(origin); !canonical.empty())
                allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(canonical.c_str()));
        }
        webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
        g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    }

    // Pages of the listed origins see "granted" up front (above), yet WebKit
    // still asks when they request it. A request names no origin, so the page
    // shown in the window stands for it; a frame of another origin inside the
    // service's page is refused by WebKit before it gets here. Everything else
    // is refused: notifications of other origins, camera, microphone,
    // location, clipboard and the rest.
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        const gchar* uri = webkit_web_view_get_uri(view);
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri &&
            notificationsAllowed(uri, backend->options_.notificationOrigins))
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
        const LinkAction what = linkAction(uri, originScheme);
        if (what == LinkAction::Follow) return FALSE;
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
        if (!openInDefaultHandler(uri)) notice_.show(noHandlerNotice(uri));
    }

    void askToOpen(const std::string& uri) {
        const std::string scheme = uriScheme(uri);
        const GObjectPtr<GAppInfo> handler = adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (!handler) {
            notice_.show(noHandlerNotice(uri));
            return;
        }
        const DialogOptions question{
            .kind = "question",
            .title = "Otevřít odkaz v jiné aplikaci?",
            .message = "Stránka chce otevřít adresu\n" + shownAddress(uri) + "\nv aplikaci " +
                       g_app_info_get_display_name(handler.get()) + ".",
            .buttons = {"Otevřít", "Zrušit"},
            .defaultButton = "Zrušit",
            .cancelButton = "Zrušit",
            .icon = {},
        };
        if (runMessageDialog(window_ ? GTK_WINDOW(window_) : nullptr, question).answer == "Otevřít") handOff(uri);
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

    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        answerAssetRequest(request, backend->options_.assets);
    }

    static gboolean onBindingCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        // The handler lives in a world only our pages have; refusing any other
        // origin still guards the moment a navigation is under way.
        const gchar* uri = backend->view_ ? webkit_web_view_get_uri(backend->view_) : nullptr;
        if (!uri || !g_str_has_prefix(uri, originUri)) {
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

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (event == WEBKIT_LOAD_COMMITTED) backend->notice_.hide();
        if (event == WEBKIT_LOAD_FINISHED) backend->showWindow();
    }

    // Once, at the first finished load (or when a page cannot load at all).
    void showWindow() {
        if (loaded_) return;
        loaded_ = true;
        warmUp_.clear();
        gtk_widget_show_all(window_);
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
        backend->window_ = nullptr;
        backend->view_ = nullptr;
        gtk_main_quit();
    }

    const Options& options_;
    Context context_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GObjectPtr<WebKitWebContext> webContext_;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    NoticeBar notice_;
    bool loaded_ = false;
    std::string warmUp_;  // the address of the warm-up load until it has been refused
    bool maximised_ = false;
    bool closing_ = false;
    guint closeTimer_ = 0;
    gint64 lastTermination_ = 0;
    std::vector<std::pair<std::string, LinkAction>> pendingLinks_;
    std::atomic<bool> running_{false};
};

Error GtkBackend::open() {
    const std::string profile = executableName();
    const std::string dataDir = (xdgDirectory("XDG_DATA_HOME", ".local/share") / profile).string();
    const std::string cacheDir = (xdgDirectory("XDG_CACHE_HOME", ".cache") / profile).string();
    // The login cookie and cached pages: for this user's eyes only.
    for (const std::string& dir : {dataDir, cacheDir}) {
        if (const std::string err = ensurePrivateDirectory(dir); !err.empty()) g_warning("%s", err.c_str());
    }
    const GObjectPtr<WebKitWebsiteDataManager> dataManager = adopt(webkit_website_data_manager_new(
        "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
    // Without this the cookie jar stays in memory and every start means a new login.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager.get()),
                                                 (dataDir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    webContext_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
    webkit_web_context_set_sandbox_enabled(webContext_.get(), TRUE);
    webkit_web_context_register_uri_scheme(webContext_.get(), originScheme, onSchemeRequest, this, nullptr);
    // Display-isolated: no page from another origin may load, frame, include
    // or fetch the window's own pages.
    webkit_security_manager_register_uri_scheme_as_display_isolated(
        webkit_web_context_get_security_manager(webContext_.get()), originScheme);
    g_signal_connect(webContext_.get(), "initialize-notification-permissions", G_CALLBACK(onInitialiseNotifications),
                     this);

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
    g_signal_connect(contentManager_.get(), "script-message-with-reply-received::bridge", G_CALLBACK(onBindingCall),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_.get(), bridgeHandler,
                                                                                bridgeWorld)) {
        return "nelze zaregistrovat obsluhu stránek";
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
    gdk_event_handler_set(onEvent, this, nullptr);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_.get(), "user-content-manager",
                                         contentManager_.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    const GdkRGBA background{options_.background.r / 255.0, options_.background.g / 255.0,
                             options_.background.b / 255.0, options_.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &background);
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
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    handleDownloads(webContext_.get(), GTK_BOX(column));
    gtk_container_add(GTK_CONTAINER(window_), column);
    addHistoryKeys();
    gtk_widget_grab_focus(GTK_WIDGET(view_));

    return {};
}

void GtkBackend::runLoop() {
    running_ = true;
    if (options_.onStartup) {
        std::thread([hook = options_.onStartup, context = &context_] { hook(context); }).detach();
    }
    gtk_main();
    running_ = false;
    // The widgets went with the window; operations now return early.
    contentManager_.reset();
    webContext_.reset();
}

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
    gtk::setDefaultWindowIcon();
    // Background tasks may still hold the context when the window has closed
    // and the process is about to end, so the backend outlives this call.
    auto* backend = new gtk::GtkBackend(options);
    if (Error err = backend->open(); !err.empty()) return err;
    backend->runLoop();
    return {};
}

}  // namespace shell
