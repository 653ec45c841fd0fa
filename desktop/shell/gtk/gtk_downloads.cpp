// Downloads are ours, not the web view's: the server's name made safe, the
// user's download folder, never a file replaced or deleted that we did not
// make and the web view kept out of that folder (see download_file.h), and a
// message bar at the bottom of the window that tells how it went. A page
// that starts downloads by itself gets one; the user decides on the rest
// (see download_allowance.h).

#include "gtk_downloads.h"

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
#include "gtk_download_bar.h"
#include "gtk_message_dialog.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {

std::string downloadFolder() {
    // GLib reads the XDG user-dirs file once per process.
    const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (configured && *configured) return configured;
    return std::string(g_get_home_dir()) + "/Downloads";
}

namespace {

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
    if (bar) --bar->publishing;
    if (!published->err.empty()) {
        g_debug("download of %s not published: %s", job->name.c_str(), published->err.c_str());
        discardDownloadFile(job->partial);
        if (bar) bar->showFailed(texts::failedDownloadText(job->name, texts::DownloadFailure::NotSaved));
    } else if (bar) {
        bar->showDone(job->partial.folder, *published);
    }
    if (bar && bar->ended) bar->ended();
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
        const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        // Only what the network serves can be asked for again; a file the page made is gone.
        const std::string scheme = uri ? uriScheme(uri) : "";
        const std::string again = scheme == "http" || scheme == "https" ? uri : "";
        if (job->notSaved) {
            bar->showFailed(texts::failedDownloadText(job->name, texts::DownloadFailure::NotSaved), again);
        } else if (!job->cancelledByUser) {
            bar->showFailed(texts::failedDownloadText(job->name, job->failure), again);
        } else if (wasShown) {
            bar->hide();
        }
        if (bar->ended) bar->ended();
        return;
    }
    if (bar) ++bar->publishing;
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
                      [weak = std::weak_ptr<DownloadBar>(asking)](const DialogChoice& choice) {
                          if (const auto bar = weak.lock()) settleHeldDownloads(*bar, agreed(choice));
                      });
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    const auto* taker = static_cast<Taker*>(data);
    // The context serves every window of the process: each takes its own view's.
    if (webkit_download_get_web_view(download) != taker->view) return;
    const std::shared_ptr<DownloadBar> own = taker->bar.lock();
    const std::shared_ptr<DownloadBar> bar = barOf(taker->route ? taker->route() : taker->view);
    Job* job = &addJob(download);
    job->bar = bar;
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
    if (own && own->takeRetry(uri))
        who = DownloadStarter::User;
    else if (own && own->takeUserStarted(uri))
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
                     std::function<WebKitWebView*()> route, std::function<bool()> userDownload,
                     std::function<void()> ended) {
    const std::shared_ptr<DownloadBar> bar = newDownloadBar(column, view, workRoot);
    bar->ended = std::move(ended);
    bar->contextHandlers.connect(context, "download-started", G_CALLBACK(onDownloadStarted),
                                 new Taker{bar, view, std::move(route), std::move(userDownload)},
                                 [](gpointer p, GClosure*) { delete static_cast<Taker*>(p); });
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
}

std::size_t runningDownloads(WebKitWebView* view) {
    const std::shared_ptr<DownloadBar> bar = barOf(view);
    return bar ? bar->running.size() + bar->publishing : 0;
}

}  // namespace shell::gtk
