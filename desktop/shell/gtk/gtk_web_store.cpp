// The process's one web context: every window of the process shows its pages
// through it, so one network process keeps the profile's cookies and storage.

#include "gtk_web_store.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "gtk_asset_scheme.h"
#include "gtk_display_loss.h"
#include "gtk_own_origin.h"
#include "private_directory.h"
#include "web_rules.h"

namespace shell::gtk {
namespace {

// The web view's cookie jar inside the profile folder.
constexpr const char* cookieFile = "cookies.sqlite";

// Copies the profile's cookies into a store that keeps them in memory, so
// the user stays logged in without this process writing the profile. The
// jar is read through libsoup, which reads it as SQLite does (a writer's
// transaction in progress is not seen half done) and writes nothing back.
void seedCookies(WebKitCookieManager* manager, const std::filesystem::path& jarFile) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(jarFile, ec)) return;
    const GObjectPtr<SoupCookieJar> jar = adopt(soup_cookie_jar_db_new(jarFile.c_str(), TRUE));
    GSList* cookies = soup_cookie_jar_all_cookies(jar.get());
    int pending = 0;
    for (GSList* item = cookies; item; item = item->next) {
        ++pending;
        webkit_cookie_manager_add_cookie(
            manager, static_cast<SoupCookie*>(item->data), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer left) {
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                --*static_cast<int*>(left);
            },
            &pending);
    }
    g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // Before any page asks for them.
    while (pending > 0) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

Error WebStore::open(const ProfileOptions& profile, std::chrono::milliseconds wait, ProfileLock held) {
    GObjectPtr<WebKitWebsiteDataManager> dataManager;
    // The login cookie and cached pages: for this user's eyes only, or not kept at all.
    for (const std::filesystem::path& dir : {profile.data, profile.cache}) {
        if (dir.empty() || !unusable_.empty()) continue;
        unusable_ = ensurePrivateDirectory(dir);
    }
    bool persistent = !profile.data.empty() && unusable_.empty();
    if (persistent) {
        lock_ = held.state() == ProfileLock::State::Held ? std::move(held) : ProfileLock::take(profile.data, wait);
        persistent = lock_.state() != ProfileLock::State::Busy;
    }
    if (persistent) {
        const std::string data = profile.data.string();
        const std::string cache = profile.cache.string();
        dataManager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                            cache.empty() ? nullptr : cache.c_str(), nullptr));
        // Without this the cookie jar stays in memory and every start means a new login.
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager.get()),
                                                     (profile.data / cookieFile).c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        dataManager = adopt(webkit_website_data_manager_new_ephemeral());
    }
    if (persistent && !profile.cache.empty()) {
        downloadWork_ = (profile.cache / "downloads").string();
    } else {
        std::string err;
        temporary_ = TemporaryStore::make(g_get_tmp_dir(), err);
        if (!temporary_.empty()) {
            downloadWork_ = temporary_.path().string() + "/downloads";
            watchEnding();
        } else {
            std::fprintf(stderr, "%s\n", err.c_str());
        }
    }
    // Stores of runs that ended without removing theirs (killed, or their
    // display gone where it cannot be seen), off the window's thread: a
    // start does not wait for them. This run's own store is locked by now.
    sweep_ = std::jthread([base = std::filesystem::path(g_get_tmp_dir())] { sweepTemporaryStores(base); });
    if (!unusable_.empty()) {
        std::fprintf(stderr, "%s: %s; this run keeps nothing\n", profile.data.c_str(), unusable_.c_str());
        std::fflush(stderr);
    }

    context_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
    webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
    webkit_web_context_register_uri_scheme(context_.get(), originScheme, onSchemeRequest, this, nullptr);
    // Display-isolated: no page from another origin may load, frame, include
    // or fetch the window's own pages.
    webkit_security_manager_register_uri_scheme_as_display_isolated(
        webkit_web_context_get_security_manager(context_.get()), originScheme);
    g_signal_connect(context_.get(), "initialize-notification-permissions", G_CALLBACK(onInitialiseNotifications),
                     this);

    if (lock_.state() == ProfileLock::State::Busy) {
        seedCookies(webkit_website_data_manager_get_cookie_manager(dataManager.get()), profile.data / cookieFile);
        std::fprintf(
            stderr,
            "Profil %s má otevřený jiný proces: toto okno má přihlášení jen zapůjčené a\u00A0nic z\u00A0něj se do "
            "profilu neuloží.\n",
            profile.data.c_str());
        std::fflush(stderr);
    }
    return {};
}

void WebStore::close() {
    if (sweep_.joinable()) sweep_.join();
    windows_.clear();
    context_.reset();
    // A run that keeps nothing leaves nothing behind either. Links inside are
    // removed, never followed.
    temporary_.remove();
    terminateWatch_.reset();
    hangUpWatch_.reset();
}

// A run's own folder goes with the run when it is told to end or its display
// goes, not only when its windows close.
void WebStore::watchEnding() {
    terminateWatch_ = SourceId(g_unix_signal_add(SIGTERM, onEndSignal, this));
    hangUpWatch_ = SourceId(g_unix_signal_add(SIGHUP, onEndSignal, this));
    watchDisplayLoss(*this);
}

gboolean WebStore::onEndSignal(gpointer self) {
    // At once: a dialog's own loop may hold the main loop a while longer.
    static_cast<WebStore*>(self)->dropTemporary();
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

void WebStore::add(WebKitWebView* view, const Options& options) { windows_.emplace_back(view, &options); }

void WebStore::remove(WebKitWebView* view) {
    std::erase_if(windows_, [view](const auto& window) { return window.first == view; });
}

const Options* WebStore::optionsOf(WebKitWebView* view) const {
    for (const auto& [shown, options] : windows_) {
        if (shown == view) return options;
    }
    return nullptr;
}

void WebStore::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    const Options* options = static_cast<WebStore*>(self)->optionsOf(webkit_uri_scheme_request_get_web_view(request));
    if (!options) {
        const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window has closed"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    answerAssetRequest(request, options->assets);
}

// The windows' servers may notify; granted up front, their pages see
// "granted" before they ask. Each window still allows only its own origins
// when a page asks (the permission request of its view).
void WebStore::onInitialiseNotifications(WebKitWebContext* context, gpointer self) {
    GList* allowed = nullptr;
    for (const auto& [view, options] : static_cast<WebStore*>(self)->windows_) {
        for (const std::string& origin : options->notificationOrigins) {
            if (const std::string canonical = uriOrigin(origin); !canonical.empty())
                allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(canonical.c_str()));
        }
    }
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace shell::gtk
