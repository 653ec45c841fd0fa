// Downloads are ours, not the web view's: the server's name made safe, the
// user's download folder, never a file replaced or deleted that we did not
// make and the web view kept out of that folder (see download_file.h), and a
// message bar at the bottom of the window that tells how it went. A page
// that starts downloads by itself gets one; the user decides on the rest
// (see download_allowance.h).

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download_allowance.h"
#include "download_file.h"
#include "download_name.h"
#include "download_texts.h"
#include "gobject_handles.h"
#include "gtk_parts.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {
namespace {

enum Response { openFileResponse = 1, openFolderResponse, cancelResponse };

// Navigations remembered for the downloads they may turn into; a download
// comes moments after its navigation, so a few are plenty.
constexpr std::size_t rememberedNavigations = 16;

struct DownloadBar;

// One download, kept as data of its WebKitDownload.
struct Job {
    std::weak_ptr<DownloadBar> bar;
    PartialDownload partial;
    std::string name;       // as the user sees it while it runs
    bool notSaved = false;  // we gave up on the download ourselves: the file could not be written
    texts::DownloadFailure failure = texts::DownloadFailure::Unknown;
    bool failed = false;
    bool cancelledByUser = false;
    int shownProgress = -1;
    // Waiting for the user's answer on more downloads from the page, and the
    // server's name for the file once WebKit asked where it should go.
    bool held = false;
    std::optional<std::string> heldSuggestion;
};

Job* jobOf(WebKitDownload* download) {
    return static_cast<Job*>(g_object_get_data(G_OBJECT(download), "brikolt-download"));
}

std::string downloadFolder() {
    // GLib reads the XDG user-dirs file once per process.
    const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (configured && *configured) return configured;
    return std::string(g_get_home_dir()) + "/Downloads";
}

// Hands a local file or folder to the desktop's default handler.
bool openLocal(const std::string& path) {
    GError* raw = nullptr;
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    const GErrorPtr error(raw);
    if (!uri) {
        g_debug("cannot open %s: %s", path.c_str(), error ? error->message : "not an absolute path");
        return false;
    }
    return openInDefaultHandler(uri.get());
}

// The message bar and the downloads that are still running.
struct DownloadBar {
    std::string workRoot;
    GtkWidget* bar = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* openButton = nullptr;
    GtkWidget* folderButton = nullptr;
    GtkWidget* cancelButton = nullptr;
    std::vector<GObjectPtr<WebKitDownload>> running;
    WebKitDownload* shown = nullptr;    // the running download the bar tells about
    std::vector<std::string> finished;  // names finished since the bar was dismissed, latest first
    std::string donePath;               // the finished file the bar offers to open
    std::string doneFolder;
    FileIdentity doneFile;
    FileIdentity doneFolderIdentity;
    DownloadAllowance allowance;
    std::string pageUri;  // the page committed in the window
    // Recent navigations of the window's pages (address, whether the user started it).
    std::deque<std::pair<std::string, bool>> navigations;

    WebKitWebContext* context = nullptr;
    gulong startedHandler = 0;

    DownloadBar() = default;
    DownloadBar(const DownloadBar&) = delete;
    DownloadBar& operator=(const DownloadBar&) = delete;

    // The window is going away: nothing may be left half-written, and the
    // context, which serves the process's later windows too, stops calling.
    ~DownloadBar() {
        if (context && startedHandler) g_signal_handler_disconnect(context, startedHandler);
        for (const auto& download : running) {
            Job* job = jobOf(download.get());
            job->cancelledByUser = true;
            webkit_download_cancel(download.get());
            discardDownloadFile(job->partial);
        }
    }

    // Tells `text` (may be empty) and, below it, what is still running: the
    // latest download with its progress and how many others run besides, so
    // none of them drops out of sight or out of reach of "Zrušit vše".
    void show(GtkMessageType type, std::string text, bool offerOpen) {
        std::vector<WebKitDownload*> named;
        std::vector<std::string> names;
        for (auto d = running.rbegin(); d != running.rend(); ++d) {
            if (jobOf(d->get())->name.empty()) continue;
            named.push_back(d->get());
            names.push_back(jobOf(d->get())->name);
        }
        WebKitDownload* latest = named.empty() ? nullptr : named.front();
        if (latest) {
            if (!text.empty()) text += "\n";
            text += texts::runningDownloadsText(names);
        }
        if (latest != shown && latest) jobOf(latest)->shownProgress = -1;
        shown = latest;
        gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
        // GTK names the bar after its type, in English; a screen reader should hear what it is about.
        atk_object_set_name(gtk_widget_get_accessible(bar), "Stahování");
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
        gtk_button_set_label(GTK_BUTTON(cancelButton), named.size() > 1 ? "Zrušit vše" : "Zrušit");
        gtk_widget_set_visible(progress, latest != nullptr);
        gtk_widget_set_visible(cancelButton, latest != nullptr);
        gtk_widget_set_visible(openButton, offerOpen);
        gtk_widget_set_visible(folderButton, offerOpen);
        gtk_widget_show(bar);
        gtk_info_bar_set_revealed(GTK_INFO_BAR(bar), TRUE);
        if (latest) showProgress(latest);
    }

    // "Zavřít" or Escape: out of sight, downloads and all, until one of them
    // starts, finishes or fails.
    void dismiss() {
        finished.clear();
        shown = nullptr;
        gtk_widget_hide(bar);
    }

    // Out of sight only when nothing runs any more.
    void hide() {
        if (std::any_of(running.begin(), running.end(), [](const auto& d) { return !jobOf(d.get())->name.empty(); })) {
            show(GTK_MESSAGE_INFO, "", false);
            return;
        }
        shown = nullptr;
        gtk_widget_hide(bar);
    }

    // A download that starts when none runs begins a new batch of finished ones.
    void showRunning(WebKitDownload*) {
        const auto named =
            std::count_if(running.begin(), running.end(), [](const auto& d) { return !jobOf(d.get())->name.empty(); });
        if (named == 1) finished.clear();
        show(GTK_MESSAGE_INFO, "", false);
    }

    void cancelAll() {
        const std::vector<GObjectPtr<WebKitDownload>> all = [this] {
            std::vector<GObjectPtr<WebKitDownload>> held;
            for (const auto& d : running) held.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(d.get())));
            return held;
        }();
        for (const auto& d : all) {
            jobOf(d.get())->cancelledByUser = true;
            webkit_download_cancel(d.get());
        }
    }

    void showProgress(WebKitDownload* download) {
        if (shown != download) return;
        Job* job = jobOf(download);
        WebKitURIResponse* response = webkit_download_get_response(download);
        const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
        if (total > 0) {
            const double fraction = webkit_download_get_estimated_progress(download);
            const int percent = static_cast<int>(fraction * 100);
            if (percent == job->shownProgress) return;
            job->shownProgress = percent;
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), fraction);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress), (std::to_string(percent) + " %").c_str());
        } else {
            // Without a length there is no fraction, only what has arrived.
            const GCharPtr size(g_format_size(webkit_download_get_received_data_length(download)));
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress), size.get());
        }
    }

    // The open buttons act on this file, the one the bar names, as published.
    void showDone(const std::string& folder, const PublishedDownload& published) {
        donePath = folder + "/" + published.name;
        doneFolder = folder;
        doneFile = published.file;
        doneFolderIdentity = published.folder;
        finished.insert(finished.begin(), published.name);
        show(GTK_MESSAGE_INFO, texts::finishedDownloadsText(finished), true);
    }

    void showFailed(const std::string& text) { show(GTK_MESSAGE_ERROR, text, false); }

    void forget(WebKitDownload* download) {
        std::erase_if(running, [download](const auto& d) { return d.get() == download; });
        if (shown == download) shown = nullptr;
    }

    void rememberNavigation(std::string uri, bool userStarted) {
        navigations.emplace_back(std::move(uri), userStarted);
        if (navigations.size() > rememberedNavigations) navigations.pop_front();
    }

    // Whether the user started the navigation that became this download; a
    // download that comes from no navigation the page was seen to make counts
    // as the page's own.
    bool takeUserStarted(const std::string& uri) {
        for (auto it = navigations.rbegin(); it != navigations.rend(); ++it) {
            if (it->first != uri) continue;
            const bool userStarted = it->second;
            navigations.erase(std::next(it).base());
            return userStarted;
        }
        return false;
    }
};

// What the context's download signal is connected with, for one window.
struct Taker {
    std::weak_ptr<DownloadBar> bar;
    WebKitWebView* view;
    std::function<WebKitWebView*()> route;
    std::function<bool()> userDownload;
};

constexpr const char* barKey = "brikolt-downloads";

// The bar of the window that shows `view`, while that window is open.
std::shared_ptr<DownloadBar> barOf(WebKitWebView* view) {
    const auto* bar =
        view ? static_cast<std::weak_ptr<DownloadBar>*>(g_object_get_data(G_OBJECT(view), barKey)) : nullptr;
    return bar ? bar->lock() : nullptr;
}

// Why WebKit gave up on a download, in the user's terms.
texts::DownloadFailure failureOf(const GError* error) {
    if (!error || error->domain != WEBKIT_DOWNLOAD_ERROR) return texts::DownloadFailure::Unknown;
    switch (error->code) {
        case WEBKIT_DOWNLOAD_ERROR_NETWORK: return texts::DownloadFailure::Interrupted;
        case WEBKIT_DOWNLOAD_ERROR_DESTINATION: return texts::DownloadFailure::NotSaved;
        default: return texts::DownloadFailure::Unknown;
    }
}

// Names the file and has the web view write it into a work folder of ours.
void beginWriting(WebKitDownload* download, const std::string& suggested) {
    Job* job = jobOf(download);
    const std::shared_ptr<DownloadBar> bar = job->bar.lock();
    job->name = safeDownloadName(suggested);
    if (!bar) {  // the window has gone
        job->cancelledByUser = true;
        webkit_download_cancel(download);
        return;
    }
    PartialDownloadResult begun = beginDownloadFile(downloadFolder(), bar->workRoot, job->name);
    if (!begun.err.empty()) {
        g_debug("download of %s not started: %s", job->name.c_str(), begun.err.c_str());
        job->notSaved = true;
        webkit_download_cancel(download);
        return;
    }
    job->partial = std::move(begun.partial);
    // Our private folder is empty, so there is nothing to overwrite; should
    // anything be there after all, WebKit fails the download instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, job->partial.path().c_str());
    bar->showRunning(download);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    Job* job = jobOf(download);
    // A held download waits here, without a file, until the user has answered.
    if (job->held)
        job->heldSuggestion = suggested ? suggested : "";
    else
        beginWriting(download, suggested ? suggested : "");
    return TRUE;
}

void onReceivedData(WebKitDownload* download, guint64, gpointer) {
    if (const auto bar = jobOf(download)->bar.lock()) bar->showProgress(download);
}

void onFailed(WebKitDownload* download, GError* error, gpointer) {
    Job* job = jobOf(download);
    job->failed = true;
    job->failure = failureOf(error);
    g_debug("download of %s failed: %s", job->name.c_str(), error ? error->message : "unknown error");
}

void onPublished(GObject* source, GAsyncResult* result, gpointer) {
    Job* job = jobOf(WEBKIT_DOWNLOAD(source));
    const std::unique_ptr<PublishedDownload> published(
        static_cast<PublishedDownload*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    const std::shared_ptr<DownloadBar> bar = job->bar.lock();
    if (!published->err.empty()) {
        g_debug("download of %s not published: %s", job->name.c_str(), published->err.c_str());
        discardDownloadFile(job->partial);
        if (bar) bar->showFailed(texts::failedDownloadText(job->name, texts::DownloadFailure::NotSaved));
        return;
    }
    if (bar) bar->showDone(job->partial.folder, *published);
}

void onFinished(WebKitDownload* download, gpointer) {
    Job* job = jobOf(download);
    const std::shared_ptr<DownloadBar> bar = job->bar.lock();
    // Keep the download alive until this handler is done with it.
    const GObjectPtr<WebKitDownload> hold(WEBKIT_DOWNLOAD(g_object_ref(download)));
    const bool wasShown = bar && bar->shown == download;
    if (bar) bar->forget(download);

    if (job->failed || job->notSaved) {
        discardDownloadFile(job->partial);
        if (!bar) return;
        if (job->notSaved) {
            bar->showFailed(texts::failedDownloadText(job->name, texts::DownloadFailure::NotSaved));
        } else if (!job->cancelledByUser) {
            bar->showFailed(texts::failedDownloadText(job->name, job->failure));
        } else if (wasShown) {
            bar->hide();
        }
        return;
    }
    // Publishing copies when the download folder is on another file system:
    // off the window's thread. The task keeps the download, and so its job.
    const GObjectPtr<GTask> task = adopt(g_task_new(download, nullptr, onPublished, nullptr));
    g_task_run_in_thread(task.get(), [](GTask* t, gpointer source, gpointer, GCancellable*) {
        auto* published = new PublishedDownload(publishDownloadFile(jobOf(WEBKIT_DOWNLOAD(source))->partial));
        g_task_return_pointer(t, published, [](gpointer p) { delete static_cast<PublishedDownload*>(p); });
    });
}

// "example.cz:8443" of an address, for the user to recognise the site by.
std::string siteOf(const std::string& uri) {
    const std::string origin = uriOrigin(uri);
    const auto scheme = origin.find("://");
    return scheme == std::string::npos ? uri : origin.substr(scheme + 3);
}

// The user's answer for the held downloads: they go on, or are cancelled without a word.
void settleHeldDownloads(DownloadBar& bar, bool allowed) {
    bar.allowance.answer(allowed);
    std::vector<GObjectPtr<WebKitDownload>> held;
    for (const auto& d : bar.running) {
        if (jobOf(d.get())->held) held.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(d.get())));
    }
    for (const auto& d : held) {
        Job* job = jobOf(d.get());
        job->held = false;
        if (!allowed) {
            job->cancelledByUser = true;
            webkit_download_cancel(d.get());
        } else if (job->heldSuggestion) {
            // WebKit has asked where the file goes already; else it still will.
            beginWriting(d.get(), *std::exchange(job->heldSuggestion, std::nullopt));
        }
    }
}

// The page has started another download by itself: the user decides on it
// and on those that come while the question is open. Answered by the
// window's own loop (none nested); one question at a time, as the allowance
// asks only once until answered.
void askForMoreDownloads(const std::shared_ptr<DownloadBar>& asking, const std::string& pageUri) {
    GtkWidget* top = gtk_widget_get_toplevel(asking->bar);
    GtkWindow* owner = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    showMessageDialog(owner, texts::multipleDownloadsQuestion(siteOf(pageUri)),
                      [weak = std::weak_ptr<DownloadBar>(asking)](const DialogAnswer& answer) {
                          if (const auto bar = weak.lock())
                              settleHeldDownloads(*bar, answer.answer == texts::allowDownloads);
                      });
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    const auto* taker = static_cast<Taker*>(data);
    // The context serves every window of the process: each takes its own view's.
    if (webkit_download_get_web_view(download) != taker->view) return;
    const std::shared_ptr<DownloadBar> own = taker->bar.lock();
    const std::shared_ptr<DownloadBar> bar = barOf(taker->route ? taker->route() : taker->view);
    auto* job = new Job{};
    job->bar = bar;
    g_object_set_data_full(G_OBJECT(download), "brikolt-download", job,
                           [](gpointer p) { delete static_cast<Job*>(p); });
    if (!bar) {
        webkit_download_cancel(download);
        return;
    }
    bar->running.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), nullptr);

    const gchar* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const std::string uri = raw ? raw : "";
    // Who started it, the window whose page it came from knows.
    DownloadStarter who = DownloadStarter::Page;
    if (own && own->takeUserStarted(uri))
        who = !taker->userDownload || taker->userDownload() ? DownloadStarter::User : DownloadStarter::Extra;
    switch (bar->allowance.start(who)) {
        case DownloadStart::Go: break;
        case DownloadStart::Ask:
            job->held = true;
            askForMoreDownloads(bar, bar->pageUri.empty() ? uri : bar->pageUri);
            break;
        case DownloadStart::Wait: job->held = true; break;
        case DownloadStart::Refuse:
            job->cancelledByUser = true;
            webkit_download_cancel(download);
            break;
    }
}

void onResponse(GtkInfoBar*, gint response, gpointer data) {
    auto* bar = static_cast<DownloadBar*>(data);
    switch (response) {
        case openFileResponse:
        case openFolderResponse: {
            const bool file = response == openFileResponse;
            const std::string& path = file ? bar->donePath : bar->doneFolder;
            if (!stillTheSame(path, file ? bar->doneFile : bar->doneFolderIdentity, !file)) {
                const GCharPtr base(g_path_get_basename(path.c_str()));
                bar->showFailed(std::string(file ? "Soubor „" : "Složka „") + base.get() + "“ se od stažení změnil" +
                                (file ? "" : "a") + ", proto se neotevře.");
                break;
            }
            if (openLocal(path)) {
                bar->dismiss();
            } else {
                const GCharPtr base(g_path_get_basename(path.c_str()));
                bar->showFailed(std::string(response == openFileResponse ? "Soubor „" : "Složku „") + base.get() +
                                "“ nelze otevřít.");
            }
            break;
        }
        case cancelResponse: bar->cancelAll(); break;
        default:  // "Zavřít"
            bar->dismiss();
            break;
    }
}

// What the allowance learns from the view: who started each navigation (only
// those the window's own policy lets through reach this handler) and each
// page committed.
void watchPage(WebKitWebView* view, const std::shared_ptr<DownloadBar>& watching) {
    const auto connect = [&](const char* signal, GCallback handler) {
        g_signal_connect_data(
            view, signal, handler, new std::weak_ptr<DownloadBar>(watching),
            [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<DownloadBar>*>(p); }, GConnectFlags{});
    };
    connect("decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                const auto bar = static_cast<std::weak_ptr<DownloadBar>*>(data)->lock();
                if (!bar) return FALSE;
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                bar->rememberNavigation(uri ? uri : "", webkit_navigation_action_is_user_gesture(action));
                return FALSE;
            }));
    connect("load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                if (event != WEBKIT_LOAD_COMMITTED) return;
                const auto bar = static_cast<std::weak_ptr<DownloadBar>*>(data)->lock();
                if (!bar) return;
                const gchar* uri = webkit_web_view_get_uri(v);
                bar->pageUri = uri ? uri : "";
                bar->allowance.pageChanged();
            }));
}

}  // namespace

void handleDownloads(WebKitWebContext* context, WebKitWebView* view, GtkBox* column, const std::string& workRoot,
                     std::function<WebKitWebView*()> route, std::function<bool()> userDownload) {
    auto bar = std::make_shared<DownloadBar>();
    bar->workRoot = workRoot;
    bar->bar = gtk_info_bar_new();
    // Shown only while there is something to tell, not with the rest of the window.
    gtk_widget_set_no_show_all(bar->bar, TRUE);
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar));
    gtk_orientable_set_orientation(GTK_ORIENTABLE(content), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    bar->label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(bar->label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(bar->label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_selectable(GTK_LABEL(bar->label), FALSE);
    gtk_box_pack_start(GTK_BOX(content), bar->label, FALSE, FALSE, 0);
    bar->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar->progress), TRUE);
    gtk_box_pack_start(GTK_BOX(content), bar->progress, FALSE, FALSE, 0);
    gtk_widget_show(bar->label);
    bar->openButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Otevřít", openFileResponse);
    bar->folderButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Otevřít složku", openFolderResponse);
    bar->cancelButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Zrušit", cancelResponse);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), texts::closeBar, GTK_RESPONSE_CLOSE);
    g_signal_connect(bar->bar, "response", G_CALLBACK(onResponse), bar.get());
    // GtkInfoBar binds Escape to a cancel response, which "Zrušit" is not:
    // Escape closes the bar as "Zavřít" does.
    g_signal_connect(bar->bar, "close",
                     G_CALLBACK(+[](GtkInfoBar*, gpointer data) { static_cast<DownloadBar*>(data)->dismiss(); }),
                     bar.get());
    gtk_box_pack_end(column, bar->bar, FALSE, FALSE, 0);

    bar->context = context;
    bar->startedHandler = g_signal_connect_data(
        context, "download-started", G_CALLBACK(onDownloadStarted),
        new Taker{bar, view, std::move(route), std::move(userDownload)},
        [](gpointer p, GClosure*) { delete static_cast<Taker*>(p); }, GConnectFlags{});
    g_object_set_data_full(G_OBJECT(view), barKey, new std::weak_ptr<DownloadBar>(bar),
                           [](gpointer p) { delete static_cast<std::weak_ptr<DownloadBar>*>(p); });
    watchPage(view, bar);
    // Work folders of a run that was killed; once the window is up, as nothing waits for it.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer root) {
            removeLeftoverDownloadFolders(*static_cast<std::string*>(root));
            return G_SOURCE_REMOVE;
        },
        new std::string(workRoot), [](gpointer p) { delete static_cast<std::string*>(p); });
    // The bar's widget owns the record; it goes when the window does.
    g_object_set_data_full(G_OBJECT(bar->bar), "brikolt-downloads", new std::shared_ptr<DownloadBar>(bar),
                           [](gpointer p) { delete static_cast<std::shared_ptr<DownloadBar>*>(p); });
}

}  // namespace shell::gtk
