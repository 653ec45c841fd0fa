// The GTK 3 + WebKitGTK backend: one window, its menu bar, the web view on
// the window's own origin, bindings, dialogs and the operations.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "backend.h"
#include "bindings.h"
#include "gobject_handles.h"
#include "gtk_parts.h"

namespace shell {
namespace gtk {
namespace {

constexpr const char* bridgeWorld = "bridge";
constexpr const char* bridgeHandler = "bridge";
constexpr guint minimumWebKitMinor = 40;  // world-scoped message handlers with replies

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

void openInDefaultHandler(const std::string& url) {
    // Straight to the desktop's handler for the scheme; no command line is built.
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        const GErrorPtr error(raw);
        g_debug("cannot open %s: %s", url.c_str(), error ? error->message : "unknown error");
    }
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
        onWindowThread([this] {
            if (view_) webkit_web_view_reload(view_);
        });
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
        if (event != WEBKIT_LOAD_FINISHED || backend->loaded_) return;
        backend->loaded_ = true;
        backend->warmUp_.clear();
        gtk_widget_show_all(backend->window_);
    }

    // There is one window only: a page's request for a new one (a link with
    // a target, window.open) goes to the user's browser instead.
    static GtkWidget* onCreateWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && (g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:"))) openInDefaultHandler(uri);
        return nullptr;
    }

    // Refuses the warm-up load (see open()) once; nothing of it reaches the server.
    static gboolean onWarmUpPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (backend->warmUp_.empty() || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || backend->warmUp_ != uri) return FALSE;
        backend->warmUp_.clear();
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        static_cast<GtkBackend*>(self)->maximised_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        return FALSE;
    }

    static void onDestroy(GtkWidget*, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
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
    bool loaded_ = false;
    std::string warmUp_;  // the address of the warm-up load until it has been refused
    bool maximised_ = false;
    std::atomic<bool> running_{false};
};

Error GtkBackend::open() {
    const std::string profile = executableName();
    const std::string dataDir = (xdgDirectory("XDG_DATA_HOME", ".local/share") / profile).string();
    const std::string cacheDir = (xdgDirectory("XDG_CACHE_HOME", ".cache") / profile).string();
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
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.size.width, options_.size.height);
    if (options_.minSize.width > 0 || options_.minSize.height > 0) {
        GdkGeometry hints{};
        hints.min_width = options_.minSize.width;
        hints.min_height = options_.minSize.height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

    // The theme's own grey would show for a frame before the page paints.
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    const std::string rule = "window { background-color: " + cssColor(options_.background) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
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

    // Loading before the menu bar is built lets the web process start
    // meanwhile. WebKit starts connecting for a page load as soon as it is
    // asked for one, before the web process even runs: asking for the server
    // and refusing that load before it sends anything warms the connection
    // that the loader's probe then uses, so the probe waits for no handshake.
    if (!options_.preconnect.empty()) {
        warmUp_ = options_.preconnect + "/";
        g_signal_connect(view_, "decide-policy", G_CALLBACK(onWarmUpPolicy), this);
        webkit_web_view_load_uri(view_, warmUp_.c_str());
    }
    webkit_web_view_load_uri(view_, originUri);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (GtkWidget* menuBar = buildMenuBar(options_.menu, GTK_WINDOW(window_))) {
        gtk_box_pack_start(GTK_BOX(column), menuBar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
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
    // Background tasks may still hold the context when the window has closed
    // and the process is about to end, so the backend outlives this call.
    auto* backend = new gtk::GtkBackend(options);
    if (Error err = backend->open(); !err.empty()) return err;
    backend->runLoop();
    return {};
}

}  // namespace shell
