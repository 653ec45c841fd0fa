#include "gtk_download_bar.h"

#include <algorithm>
#include <iterator>

#include "download_opening.h"
#include "gtk_desktop.h"
#include "gtk_notice_bar.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

enum Response { openFileResponse = 1, openFolderResponse, cancelResponse };

constexpr const char* jobKey = "brikolt-download";

// Navigations remembered for the downloads they may turn into; a download
// comes moments after its navigation, so a few are plenty.
constexpr std::size_t rememberedNavigations = 16;

void onResponse(GtkInfoBar*, gint response, gpointer data) {
    auto* bar = static_cast<DownloadBar*>(data);
    switch (response) {
        case openFileResponse:
        case openFolderResponse: {
            const bool file = response == openFileResponse;
            const auto place = file ? texts::DownloadPlace::File : texts::DownloadPlace::Folder;
            const std::string& path = file ? bar->donePath : bar->doneFolder;
            // The file goes out by a name that holds what was checked, not
            // whatever the download folder holds by the time it is read.
            OpenableDownload openable =
                file ? openableDownload(path, bar->doneFile, bar->workRoot)
                     : OpenableDownload{path, !stillTheSame(path, bar->doneFolderIdentity, true), {}, {}};
            // Held while the window is open: the application may read the file a while later.
            if (openable.hold) bar->openedNames.push_back(std::move(openable.hold));
            if (openable.changed) {
                const GCharPtr base(g_path_get_basename(path.c_str()));
                bar->showFailed(texts::changedSinceDownloadText(base.get(), place));
                break;
            }
            if (!openable.err.empty()) g_debug("cannot open %s: %s", path.c_str(), openable.err.c_str());
            if (openable.err.empty() && openLocalFile(openable.path)) {
                bar->dismiss();
            } else {
                const GCharPtr base(g_path_get_basename(path.c_str()));
                bar->showFailed(texts::cannotOpenDownloadText(base.get(), place));
            }
            break;
        }
        case cancelResponse: bar->cancelAll(); break;
        default:  // "Zavřít"
            bar->dismiss();
            break;
    }
}

}  // namespace

Job* jobOf(WebKitDownload* download) { return static_cast<Job*>(g_object_get_data(G_OBJECT(download), jobKey)); }

Job& addJob(WebKitDownload* download) {
    auto* job = new Job{};
    g_object_set_data_full(G_OBJECT(download), jobKey, job, [](gpointer p) { delete static_cast<Job*>(p); });
    return *job;
}

DownloadBar::~DownloadBar() {
    contextHandlers.clear();
    for (const auto& download : running) {
        Job* job = jobOf(download.get());
        job->cancelledByUser = true;
        webkit_download_cancel(download.get());
        discardDownloadFile(job->partial);
    }
}

void DownloadBar::show(GtkMessageType type, std::string text, bool offerOpen) {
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
    nameBar(bar, texts::downloadBarName);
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

void DownloadBar::dismiss() {
    finished.clear();
    shown = nullptr;
    gtk_widget_hide(bar);
}

void DownloadBar::hide() {
    if (std::any_of(running.begin(), running.end(), [](const auto& d) { return !jobOf(d.get())->name.empty(); })) {
        show(GTK_MESSAGE_INFO, "", false);
        return;
    }
    shown = nullptr;
    gtk_widget_hide(bar);
}

void DownloadBar::showRunning(WebKitDownload*) {
    const auto named =
        std::count_if(running.begin(), running.end(), [](const auto& d) { return !jobOf(d.get())->name.empty(); });
    if (named == 1) finished.clear();
    show(GTK_MESSAGE_INFO, "", false);
}

void DownloadBar::cancelAll() {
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

void DownloadBar::showProgress(WebKitDownload* download) {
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

void DownloadBar::showDone(const std::string& folder, const PublishedDownload& published) {
    donePath = folder + "/" + published.name;
    doneFolder = folder;
    doneFile = published.file;
    doneFolderIdentity = published.folder;
    finished.insert(finished.begin(), published.name);
    show(GTK_MESSAGE_INFO, texts::finishedDownloadsText(finished), true);
}

void DownloadBar::forget(WebKitDownload* download) {
    std::erase_if(running, [download](const auto& d) { return d.get() == download; });
    if (shown == download) shown = nullptr;
}

void DownloadBar::rememberNavigation(std::string uri, bool userStarted) {
    navigations.emplace_back(std::move(uri), userStarted);
    if (navigations.size() > rememberedNavigations) navigations.pop_front();
}

bool DownloadBar::takeUserStarted(const std::string& uri) {
    for (auto it = navigations.rbegin(); it != navigations.rend(); ++it) {
        if (it->first != uri) continue;
        const bool userStarted = it->second;
        navigations.erase(std::next(it).base());
        return userStarted;
    }
    return false;
}

std::shared_ptr<DownloadBar> newDownloadBar(GtkBox* column, const std::string& workRoot) {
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
    atk_object_set_name(gtk_widget_get_accessible(bar->progress), texts::downloadProgressName);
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
    // The bar's widget owns the record; it goes when the window does.
    g_object_set_data_full(G_OBJECT(bar->bar), "brikolt-downloads", new std::shared_ptr<DownloadBar>(bar),
                           [](gpointer p) { delete static_cast<std::shared_ptr<DownloadBar>*>(p); });
    return bar;
}

}  // namespace shell::gtk
