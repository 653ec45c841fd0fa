// The GTK 3 + WebKitGTK backend: the process's windows, the main one with
// its menu bar and the page bindings of the window's own origin, dialogs and
// the operations. Each window is a view record (gtk_view).

#include <gtk/gtk.h>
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
#include "gtk_view.h"
#include "shell_texts.h"
#include "web_rules.h"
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

// One start's windows on the process's web store: its main window, with
// the menu, the bindings and the startup hook, and the pop-ups its pages
// open. Closing the main window closes them all.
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
    bool isOpen() const { return main_ && main_->isOpen(); }

    bool takeCloseUnderGrab(GdkEvent* event) {
        for (const auto& view : views_) {
            if (view->takeCloseUnderGrab(event)) return true;
        }
        return false;
    }

    void reload() override {
        onWindowThread([this] {
            if (main_) main_->reload();
        });
    }

    void toggleMaximise() override {
        onWindowThread([this] {
            if (main_) main_->toggleMaximise();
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
            if (!main_ || !main_->isOpen()) return;
            answer = runMessageDialog(main_->hasShown() ? main_->window() : nullptr, dialog);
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

    ViewHooks hooks() {
        return {
            .newWindow = [this](GtkView& opener) { return openPopup(opener); },
            .closeRequested = [this](GtkView& view) { closeRequested(view); },
            .closed = [this](GtkView& view) { viewClosed(view); },
            .shown =
                [this](GtkView& view) {
                    if (&view == main_) markShownOrGone();
                },
        };
    }

    WebKitWebView* openPopup(GtkView& opener) {
        auto view = std::make_unique<GtkView>(options_, store_, hooks());
        WebKitWebView* webView = view->openPopup(opener);
        if (!webView) return nullptr;
        views_.push_back(std::move(view));
        return webView;
    }

    // A pop-up asks only for its own page. The main window takes every
    // window of this start with it: each page is asked in turn, pop-ups
    // first, and the windows go only once all of them may; one that stays
    // keeps them all.
    void closeRequested(GtkView& view) {
        if (&view != main_) {
            view.askToClose([&view](bool mayGo) {
                if (mayGo) view.destroy();
            });
            return;
        }
        if (closingAll_) return;
        closingAll_ = true;
        askNext(0);
    }

    void askNext(std::size_t index) {
        // Pop-ups first (the list holds the main window at its front).
        std::vector<GtkView*> order;
        for (std::size_t i = 1; i < views_.size(); ++i) {
            if (views_[i]->isOpen()) order.push_back(views_[i].get());
        }
        if (main_->isOpen()) order.push_back(main_);
        if (index >= order.size()) {
            for (GtkView* view : order) view->destroy();
            closingAll_ = false;
            return;
        }
        GtkView* next = order[index];
        next->askToClose([this, index](bool mayGo) {
            if (mayGo)
                askNext(index + 1);
            else
                closingAll_ = false;
        });
    }

    void viewClosed(GtkView& view) {
        if (&view == main_) {
            // The widgets went with the window: work handed over from now on is refused.
            windowGone_ = true;
            work_.close();
            markShownOrGone();
            for (const auto& other : views_) {
                if (other.get() != main_) other->destroy();
            }
            if (onClosed_) std::exchange(onClosed_, nullptr)();
            return;
        }
        // Not from inside the record's own handler.
        g_idle_add(
            [](gpointer data) {
                auto* pair = static_cast<std::pair<GtkBackend*, GtkView*>*>(data);
                std::erase_if(pair->first->views_, [&](const auto& v) { return v.get() == pair->second; });
                delete pair;
                return G_SOURCE_REMOVE;
            },
            new std::pair<GtkBackend*, GtkView*>(this, &view));
    }

    void markShownOrGone() {
        {
            std::lock_guard lock(shownMutex_);
            shownOrGone_ = true;
        }
        shownChanged_.notify_all();
    }

    static gboolean onBindingCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
        const auto* backend = static_cast<GtkBackend*>(self);
        // The handler lives in a world only our pages have; answering only
        // while one of ours is committed in the main window, with no load on
        // its way, also guards the moment another page takes over.
        if (!backend->main_ || !g_str_has_prefix(backend->main_->committedUri().c_str(), originUri)) {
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

    std::shared_ptr<const Options> keep_;
    const Options& options_;
    WebStore& store_;
    std::function<void()> onClosed_;
    Context context_;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    std::vector<std::unique_ptr<GtkView>> views_;  // the main window first
    GtkView* main_ = nullptr;
    bool closingAll_ = false;
    const std::thread::id windowThread_;
    WindowWork work_;
    bool windowGone_ = false;  // the window's thread's own
    std::mutex shownMutex_;
    std::condition_variable shownChanged_;
    bool shownOrGone_ = false;  // under shownMutex_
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
    views_.push_back(std::make_unique<GtkView>(options_, store_, hooks()));
    main_ = views_.front().get();
    // Loading before the menu bar is built lets the web process start meanwhile.
    return main_->openMain(contentManager_.get(), originUri,
                           options_.preconnect.empty() ? std::string() : options_.preconnect + "/");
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
    gtk::addBarStyles(gdk_screen_get_default());

    // Starts on one profile share this process's web store: a later start's
    // window opens in the first, so one network process writes the profile.
    // Lives until the process ends, as the windows do.
    using Role = gtk::SharedProfile::Role;
    using Outcome = gtk::SharedProfile::Outcome;
    auto* shared = new gtk::SharedProfile(gtk::displayIdentity(), loginSession());
    auto role = Role::Alone;
    if (options.sharing.optionsFor && !options.profile.data.empty()) {
        for (int attempt = 0; attempt < gtk::joinAttempts; ++attempt) {
            role = shared->join(options.profile.data);
            if (role == Role::Later) {
                const gtk::SharedProfile::Forwarded forwarded = shared->forward(options.sharing.handOver);
                if (forwarded.outcome == Outcome::Closed) return {};
                if (forwarded.outcome == Outcome::Failed)
                    return "okno v běžícím procesu programu skončilo s chybou (" + forwarded.err + ")";
                if (forwarded.outcome == Outcome::Apart) role = Role::Apart;
            }
            if (role != Role::Later && role != Role::Busy) break;
            g_usleep(gtk::joinRetryUs);
        }
        // Never in: keep to the profile lock alone.
        if (role == Role::Later || role == Role::Busy) role = Role::Alone;
    }

    auto* store = new gtk::WebStore();
    // A start kept apart does not wait for a profile that stays held.
    const std::chrono::milliseconds wait = role == Role::Apart ? std::chrono::milliseconds(0) : gtk::profileWait;
    if (Error err = store->open(options.profile, wait, shared->takeLock()); !err.empty()) return err;
    auto* windows = new gtk::WindowSet(*store);
    if (Error err = windows->open(std::shared_ptr<const Options>(std::shared_ptr<void>(), &options), {}); !err.empty())
        return err;
    if (role == Role::First) {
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
