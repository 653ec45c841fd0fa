// The GTK 3 + WebKitGTK backend: the process's windows, the main one with
// its menu bar and the page bindings of the window's own origin, dialogs and
// the operations. Each window is a view record (gtk_view).

#include "gtk_shell.h"

#include <cstdlib>
#include <string>

#include "download_texts.h"
#include "gtk_application_id.h"
#include "gtk_bar_styles.h"
#include "gtk_desktop.h"
#include "gtk_message_dialog.h"
#include "gtk_notification_requests.h"
#include "gtk_own_origin.h"
#include "gtk_shared_profile.h"
#include "gtk_window_icon.h"
#include "gtk_window_set.h"
#include "startup_hook.h"

namespace shell {
namespace gtk {
namespace {

// A later start whose first process is on its way out takes the profile
// over; it waits that long for that process to let go of the profile.
constexpr auto profileWait = std::chrono::seconds(3);
// How often a later start tries again to reach or become the first, and how
// long it waits in between.
constexpr int joinAttempts = 50;
constexpr gulong joinRetryUs = 100 * 1000;

constexpr guint minimumWebKitMinor = 40;  // world-scoped message handlers with replies

[[nodiscard]] Error checkToolkit() {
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

GtkBackend::GtkBackend(std::shared_ptr<const Options> options, WebStore& store, std::function<void()> onClosed)
    : keep_(std::move(options)),
      options_(*keep_),
      store_(store),
      onClosed_(std::move(onClosed)),
      context_{*this},
      bindings_(options_.bind, [this] { return main_ ? main_->committedUri() : std::string(); }),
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

Error GtkBackend::open() {
    contentManager_ = adopt(webkit_user_content_manager_new());
    if (Error err = bindings_.attach(contentManager_.get()); !err.empty()) return err;
    if (Error err = loaderNetwork_.attach(contentManager_.get()); !err.empty()) return err;
    answerGrantedNotificationRequests(contentManager_.get(), options_.notificationOrigins);
    views_.push_back(std::make_unique<View>(options_, store_, host()));
    main_ = views_.front().get();
    // Loading before the menu bar is built lets the web process start meanwhile.
    main_->openMain(contentManager_.get(), originUri,
                    options_.preconnect.empty() ? std::string() : options_.preconnect + "/");
    return {};
}

void GtkBackend::start() { startStartupHook(options_.onStartup, &context_); }

bool GtkBackend::takeCloseUnderGrab(GdkEvent* event) {
    for (const auto& view : views_) {
        if (view->takeCloseUnderGrab(event)) return true;
    }
    return false;
}

void GtkBackend::reload() {
    onWindowThread([this] {
        if (main_) main_->reload();
    });
}

void GtkBackend::toggleMaximise() {
    onWindowThread([this] {
        if (main_) main_->toggleMaximise();
    });
}

void GtkBackend::openURL(std::string url) {
    onWindowThread([&url] { openOutside(url, AddressOf::Program); });
}

DialogAnswer GtkBackend::messageDialog(const DialogOptions& dialog) {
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
        answer = runMessageDialog(main_->hasShown() ? main_->window() : nullptr, dialog).answer;
    });
    return answer;
}

ViewHost GtkBackend::host() {
    return {
        .openPopup = [this](View& opener) { return openPopup(opener); },
        .closeAsked = [this](View& view) { closeAsked(view); },
        .closed = [this](View& view) { viewClosed(view); },
        .shown =
            [this](View& view) {
                if (&view == main_) markShownOrGone();
            },
        .downloadsEnded = [this](View&) { downloadsEnded(); },
    };
}

// While the windows are asked whether they may close, or close, none
// opens: a page's beforeunload that opens one would add to the round.
WebKitWebView* GtkBackend::openPopup(View& opener) {
    if (round_ || closing_) return nullptr;
    auto view = std::make_unique<View>(options_, store_, host());
    WebKitWebView* webView = view->openPopup(opener);
    views_.push_back(std::move(view));
    return webView;
}

// Downloads that still run into the windows that would close are the
// user's to give up: asked about first, and a close that waits for them
// goes on once they have ended.
void GtkBackend::closeAsked(View& view) {
    if (downloadsQuestion_ || (&view == main_ && (round_ || closing_))) return;
    const std::size_t running = downloadsClosedWith(view);
    ClosingDownloads& closing = closingDownloads_[&view];
    if (closing.closeAsked(running) == DownloadsOnClose::Close) {
        closingDownloads_.erase(&view);
        closeWindow(view);
        return;
    }
    downloadsQuestion_ = showMessageDialog(view.window(), texts::closeWithDownloadsQuestion(running),
                                           [this, &view](const DialogChoice& choice) {
                                               downloadsQuestion_ = nullptr;
                                               const auto at = closingDownloads_.find(&view);
                                               if (at == closingDownloads_.end())
                                                   return;  // the window has gone meanwhile
                                               if (at->second.answered(!agreed(choice)) == DownloadsOnClose::Wait) {
                                                   // Those that ended while the question was open count too.
                                                   downloadsEnded();
                                                   return;
                                               }
                                               closingDownloads_.erase(at);
                                               closeWindow(view);
                                           });
    g_object_add_weak_pointer(G_OBJECT(downloadsQuestion_), reinterpret_cast<gpointer*>(&downloadsQuestion_));
}

// The main window's close cancels the downloads of every window of the start.
std::size_t GtkBackend::downloadsClosedWith(const View& view) const {
    if (&view != main_) return view.runningDownloads();
    std::size_t running = 0;
    for (const auto& each : views_) running += each->runningDownloads();
    return running;
}

// From the window's own loop, not from inside the download's handler.
void GtkBackend::downloadsEnded() {
    if (downloadsCheck_ || closingDownloads_.empty()) return;
    downloadsCheck_ = SourceId(g_idle_add(
        [](gpointer self) {
            auto* backend = static_cast<GtkBackend*>(self);
            backend->downloadsCheck_.release();
            std::vector<View*> ready;
            for (auto& [view, closing] : backend->closingDownloads_) {
                if (closing.downloadEnded(backend->downloadsClosedWith(*view))) ready.push_back(view);
            }
            for (View* view : ready) {
                backend->closingDownloads_.erase(view);
                backend->closeWindow(*view);
            }
            return G_SOURCE_REMOVE;
        },
        this));
}

// A pop-up asks only for its own page. The main window takes every window
// of this start with it: each page is asked in turn (the close round), and
// the windows go only once all of them may; one that stays keeps them all.
void GtkBackend::closeWindow(View& view) {
    if (&view != main_) {
        view.askToClose({});
        return;
    }
    startCloseRound();
}

void GtkBackend::startCloseRound() {
    if (round_ || closing_) return;
    std::vector<View*> popups;
    for (const auto& view : views_) {
        if (view.get() != main_ && view->isOpen()) popups.push_back(view.get());
    }
    round_.emplace(std::move(popups), main_);
    askRound();
}

void GtkBackend::askRound() {
    const std::optional<View*> next = round_ ? round_->next() : std::nullopt;
    if (!next) return;
    (*next)->askMayClose([this](bool mayClose) {
        if (round_) stepRound(round_->answered(mayClose));
    });
}

void GtkBackend::stepRound(CloseStep step) {
    switch (step) {
        case CloseStep::Ask: askRound(); break;
        case CloseStep::CloseAll: {
            const std::vector<View*> windows = round_->windows();
            round_.reset();
            closing_ = true;
            for (View* view : windows) view->closeNow();
            roundOver(true);
            break;
        }
        case CloseStep::KeepAll:
            round_.reset();
            roundOver(false);
            break;
        case CloseStep::Unchanged: break;
    }
}

void GtkBackend::roundOver(bool closed) {
    if (auto done = std::exchange(roundDone_, nullptr)) done(closed);
}

void GtkBackend::queryUnsaved(std::function<void(bool unsaved)> answered) {
    struct Tally {
        std::size_t left = 0;
        bool unsaved = false;
        std::function<void(bool)> answered;
    };
    auto tally = std::make_shared<Tally>(Tally{0, false, std::move(answered)});
    std::vector<View*> open;
    for (const auto& view : views_) {
        if (view->isOpen()) open.push_back(view.get());
    }
    tally->left = open.size();
    if (open.empty()) {
        tally->answered(false);
        return;
    }
    for (View* view : open) {
        view->queryUnsaved([tally](bool unsaved) {
            tally->unsaved = tally->unsaved || unsaved;
            if (--tally->left == 0) tally->answered(tally->unsaved);
        });
    }
}

void GtkBackend::askToCloseAll(std::function<void(bool closed)> closed) {
    if (closing_ || !isOpen()) {
        closed(true);
        return;
    }
    // A round the user started already decides for this one too.
    roundDone_ = [earlier = std::move(roundDone_), closed = std::move(closed)](bool went) {
        if (earlier) earlier(went);
        closed(went);
    };
    if (!round_) startCloseRound();
}

void GtkBackend::closeAll() {
    if (!isOpen()) return;
    round_.reset();
    closing_ = true;
    main_->closeNow();
}

void GtkBackend::viewClosed(View& view) {
    closingDownloads_.erase(&view);
    if (&view == main_) {
        // The start is over: nobody is left to ask.
        round_.reset();
        roundOver(true);
        // The widgets went with the window: work handed over from now on is refused.
        windowGone_ = true;
        work_.close();
        markShownOrGone();
        for (const auto& other : views_) {
            if (other.get() != main_) other->closeNow();
        }
        if (onClosed_) std::exchange(onClosed_, nullptr)();
        return;
    }
    // Gone by itself during the round: its answer, if it was being asked, came first.
    if (round_) stepRound(round_->forget(&view));
    // Not from inside the record's own handler.
    g_idle_add(
        [](gpointer data) {
            auto* pair = static_cast<std::pair<GtkBackend*, View*>*>(data);
            std::erase_if(pair->first->views_, [&](const auto& v) { return v.get() == pair->second; });
            delete pair;
            return G_SOURCE_REMOVE;
        },
        new std::pair<GtkBackend*, View*>(this, &view));
}

void GtkBackend::markShownOrGone() {
    {
        std::lock_guard lock(shownMutex_);
        shownOrGone_ = true;
    }
    shownChanged_.notify_all();
}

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
                    return "okno v\u00A0běžícím procesu programu skončilo s\u00A0chybou (" + forwarded.err + ")";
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
    windows->watchSessionEnd(options.applicationId);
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
