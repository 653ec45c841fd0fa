/*
 * Shows a window's downloads in one info bar and acts on its buttons. The methods that report a
 * change first adjust the lists and the retry address, then call show(), which redraws the whole
 * bar from them; showProgress() updates just the progress line in between. What is known of a
 * download is its Job, attached to the WebKitDownload itself, and a download needs one by the time
 * it is in `running`, since the loops here use jobOf() unchecked. The latest download is last in
 * `running`, while the latest finished file is first in `finished`.
 */
#include "gtk_download_bar.h"

#include <algorithm>
#include <iterator>

#include "download_opening.h"
#include "gtk_desktop.h"
#include "gtk_notice_bar.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

// Positive, since GTK's own response ids, such as GTK_RESPONSE_CLOSE, are negative.
enum Response { openFileResponse = 1, openFolderResponse, cancelResponse, retryResponse };

constexpr const char* jobKey = "brikolt-download";

// Navigations remembered for the downloads they may turn into; a download
// comes moments after its navigation, so a few are plenty.
constexpr std::size_t rememberedNavigations = 16;

void onResponse(GtkInfoBar*, gint response, gpointer data) {
    auto* bar = static_cast<DownloadBar*>(data);
    switch (response) {
        case openFileResponse:
        case openFolderResponse:
            // The front is the file finished last, the one the two open buttons stand for.
            if (!bar->finished.empty())
                bar->open(bar->finished.front(),
                          response == openFileResponse ? texts::DownloadPlace::File : texts::DownloadPlace::Folder);
            break;
        case cancelResponse: bar->cancelAll(); break;
        case retryResponse: bar->retry(); break;
        default:  // "Skrýt" or "Zavřít"
            bar->dismiss();
            break;
    }
}

// The other finished files, each opened from the menu by its name.
void fillOthersMenu(DownloadBar& bar) {
    GtkWidget* menu = gtk_menu_new();
    // Starts at 1, as entry 0 belongs to the "Otevřít" button. With C, B, A finished, C being the
    // latest, the menu offers B with index 1 and A with index 2.
    for (std::size_t i = 1; i < bar.finished.size(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(bar.finished[i].name.c_str());
        g_object_set_data(G_OBJECT(item), "brikolt-finished", GSIZE_TO_POINTER(i));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                             auto* owner = static_cast<DownloadBar*>(data);
                             const auto index =
                                 GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(chosen), "brikolt-finished"));
                             // A copy: opening may change the list.
                             if (index < owner->finished.size()) {
                                 const FinishedDownload done = owner->finished[index];
                                 owner->open(done, texts::DownloadPlace::File);
                             }
                         }),
                         &bar);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // Takes the place of the menu from an earlier show(), whose indexes belonged to an older list.
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(bar.othersButton), menu);
}

}  // namespace

// Null for a download that addJob() has not been given.
Job* jobOf(WebKitDownload* download) { return static_cast<Job*>(g_object_get_data(G_OBJECT(download), jobKey)); }

Job& addJob(WebKitDownload* download) {
    auto* job = new Job{};
    // The download owns its Job: the reference returned here is good until the download goes or
    // gets another Job.
    g_object_set_data_full(G_OBJECT(download), jobKey, job, [](gpointer p) { delete static_cast<Job*>(p); });
    return *job;
}

DownloadBar::~DownloadBar() {
    contextHandlers.clear();
    for (const auto& download : running) {
        Job* job = jobOf(download.get());
        // Marked before the cancel, so that whoever hears of the download's end finds the mark
        // already set. The partly written file goes too.
        job->cancelledByUser = true;
        webkit_download_cancel(download.get());
        discardDownloadFile(job->partial);
    }
}

void DownloadBar::show(GtkMessageType type, std::string text, bool offerOpen) {
    std::vector<WebKitDownload*> named;
    std::vector<std::string> names;
    // Latest first, so the progress line follows the most recent download. One without a name yet
    // has nothing to be listed by and is left out.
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
    // No percentage equals -1, so showProgress() is sure to draw. Otherwise a download last drawn
    // at 40 % and still there would be skipped as unchanged, and the line would keep the figures
    // of the download shown before it.
    if (latest != shown && latest) jobOf(latest)->shownProgress = -1;
    shown = latest;
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
    nameBar(bar, texts::downloadBarName);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_button_set_label(GTK_BUTTON(cancelButton), named.size() > 1 ? "Zrušit vše" : "Zrušit");
    // While downloads run the bar only goes out of sight; they go on.
    gtk_button_set_label(GTK_BUTTON(closeButton), texts::downloadBarCloseLabel(latest != nullptr));
    gtk_widget_set_visible(progress, latest != nullptr);
    gtk_widget_set_visible(cancelButton, latest != nullptr);
    gtk_widget_set_visible(openButton, offerOpen);
    gtk_widget_set_visible(folderButton, offerOpen);
    // Filled before the button appears, and again at each such show(), because the items refer to
    // positions in `finished`.
    if (offerOpen && finished.size() > 1) fillOthersMenu(*this);
    gtk_widget_set_visible(othersButton, offerOpen && finished.size() > 1);
    // Follows `retryUri` alone, so a caller that wants no retry offered has to clear it before
    // show().
    gtk_widget_set_visible(retryButton, !retryUri.empty());
    gtk_widget_show(bar);
    gtk_info_bar_set_revealed(GTK_INFO_BAR(bar), TRUE);
    if (latest) showProgress(latest);
}

// Forgets what the bar offered but leaves `running` alone. With `shown` empty, showProgress()
// ignores the downloads that go on until show() picks one again.
void DownloadBar::dismiss() {
    finished.clear();
    retryUri.clear();
    shown = nullptr;
    gtk_widget_hide(bar);
}

void DownloadBar::hide() {
    // Named downloads still running keep the bar up, without the message it had. Unlike dismiss(),
    // this leaves the finished files and the retry address as they are.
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
    // A single named download starts a new round, and the files of the last one leave the bar.
    // With two or more the round is still going on, so what has finished in it stays on offer.
    if (named == 1) finished.clear();
    retryUri.clear();
    show(GTK_MESSAGE_INFO, "", false);
}

void DownloadBar::showFailed(const std::string& text, const std::string& uri) {
    // An empty address leaves the retry button hidden.
    retryUri = uri;
    show(GTK_MESSAGE_ERROR, text, false);
}

// Started again as the user's own download: the page's allowance has no say.
void DownloadBar::retry() {
    if (retryUri.empty() || !view) return;
    // Moved before show(), which hides the button by the empty `retryUri`, and before the download
    // starts, so that takeRetry() can recognise it by its address.
    retrying = std::exchange(retryUri, {});
    show(GTK_MESSAGE_INFO, "", false);
    webkit_web_view_download_uri(view, retrying.c_str());
}

bool DownloadBar::takeRetry(const std::string& uri) {
    if (retrying.empty() || retrying != uri) return false;
    // Good for one download: a second one from the same address no longer counts as the retry.
    retrying.clear();
    return true;
}

void DownloadBar::open(const FinishedDownload& done, texts::DownloadPlace place) {
    const bool file = place == texts::DownloadPlace::File;
    const std::string& path = file ? done.path : done.folder;
    // The file goes out by a name that holds what was checked, not
    // whatever the download folder holds by the time it is read.
    OpenableDownload openable = file ? openableDownload(path, done.file, workRoot)
                                     : OpenableDownload{path, !stillTheSame(path, done.folderIdentity, true), {}, {}};
    // Held while the window is open: the application may read the file a while later.
    if (openable.hold) openedNames.push_back(std::move(openable.hold));
    if (openable.changed) {
        const GCharPtr base(g_path_get_basename(path.c_str()));
        showFailed(texts::changedSinceDownloadText(base.get(), place));
        return;
    }
    if (!openable.err.empty()) g_debug("cannot open %s: %s", path.c_str(), openable.err.c_str());
    if (openable.err.empty() && openLocalFile(openable.path)) {
        // `done` may be an entry of `finished`, which dismiss() empties, so neither it nor `path`
        // may be read after this.
        dismiss();
    } else {
        const GCharPtr base(g_path_get_basename(path.c_str()));
        showFailed(texts::cannotOpenDownloadText(base.get(), place));
    }
}

void DownloadBar::cancelAll() {
    // A copy with references of its own: a cancelled download may be taken out of `running` by
    // forget(), which would upset a loop over the list itself.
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
    // 0 stands both for no response yet and for a response that gives no length.
    const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    if (total > 0) {
        const double fraction = webkit_download_get_estimated_progress(download);
        // Cut down to whole percents, so 0.421 and 0.428 both give 42 and the second leaves the
        // widgets untouched.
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
    // In front, so the open buttons take the newest file and the menu the older ones. The
    // identities of file and folder are kept for open(), which compares them with what is on the
    // disk by then.
    finished.insert(finished.begin(),
                    {published.name, folder + "/" + published.name, folder, published.file, published.folder});
    retryUri.clear();
    std::vector<std::string> names;
    for (const FinishedDownload& done : finished) names.push_back(done.name);
    show(GTK_MESSAGE_INFO, texts::finishedDownloadsText(names), true);
}

void DownloadBar::forget(WebKitDownload* download) {
    // This may release the last reference, and the Job with it, so only the pointer's value is
    // used afterwards. The bar is not redrawn here.
    std::erase_if(running, [download](const auto& d) { return d.get() == download; });
    if (shown == download) shown = nullptr;
}

void DownloadBar::rememberNavigation(std::string uri, bool userStarted) {
    navigations.emplace_back(std::move(uri), userStarted);
    // The 17th navigation pushes out the oldest.
    if (navigations.size() > rememberedNavigations) navigations.pop_front();
}

bool DownloadBar::takeUserStarted(const std::string& uri) {
    // Searched from the newest, so of two navigations to one address the later decides. An address
    // not remembered counts as not started by the user.
    for (auto it = navigations.rbegin(); it != navigations.rend(); ++it) {
        if (it->first != uri) continue;
        const bool userStarted = it->second;
        // A reverse iterator's base() is the element after the one it stands for, hence the step.
        // In a, b, c with `it` at b, it.base() is c and std::next(it).base() is b.
        navigations.erase(std::next(it).base());
        return userStarted;
    }
    return false;
}

std::shared_ptr<DownloadBar> newDownloadBar(GtkBox* column, WebKitWebView* view, const std::string& workRoot) {
    auto bar = std::make_shared<DownloadBar>();
    bar->workRoot = workRoot;
    bar->view = view;
    bar->bar = gtk_info_bar_new();
    // Shown only while there is something to tell, not with the rest of the window.
    gtk_widget_set_no_show_all(bar->bar, TRUE);
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar));
    gtk_orientable_set_orientation(GTK_ORIENTABLE(content), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    bar->label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(bar->label), 0);
    // Shortened in the middle, so the start of a long line and the file extension at its end stay
    // readable.
    gtk_label_set_ellipsize(GTK_LABEL(bar->label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_selectable(GTK_LABEL(bar->label), FALSE);
    gtk_box_pack_start(GTK_BOX(content), bar->label, FALSE, FALSE, 0);
    bar->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar->progress), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(bar->progress), texts::downloadProgressName);
    gtk_box_pack_start(GTK_BOX(content), bar->progress, FALSE, FALSE, 0);
    // Needed because show_all on the window passes over the bar with its contents, and show() sets
    // the label's text without showing it.
    gtk_widget_show(bar->label);
    bar->retryButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), texts::retryDownload, retryResponse);
    bar->openButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Otevřít", openFileResponse);
    // The files finished before the one "Otevřít" opens.
    bar->othersButton = gtk_menu_button_new();
    gtk_button_set_label(GTK_BUTTON(bar->othersButton), "Další soubory");
    gtk_widget_set_no_show_all(bar->othersButton, TRUE);
    // Added by hand because it opens a menu instead of sending a response. The order of these
    // calls is the order of the buttons.
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar->bar))), bar->othersButton);
    bar->folderButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Otevřít složku", openFolderResponse);
    bar->cancelButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), "Zrušit", cancelResponse);
    bar->closeButton = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), texts::closeBar, GTK_RESPONSE_CLOSE);
    // The handlers get the bare pointer, which stays good through the share stored on the widget
    // below.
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
