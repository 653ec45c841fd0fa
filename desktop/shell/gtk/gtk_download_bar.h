#pragma once

// The downloads' message bar at the bottom of a window, and the downloads
// it tells about.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download_allowance.h"
#include "download_file.h"
#include "download_texts.h"
#include "file_descriptor.h"
#include "gobject_handles.h"

namespace shell::gtk {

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

Job* jobOf(WebKitDownload* download);
// Gives `download` its job, which goes with it.
Job& addJob(WebKitDownload* download);

// A file finished since the bar was last dismissed, as published.
struct FinishedDownload {
    std::string name;
    std::string path;
    std::string folder;
    FileIdentity file;
    FileIdentity folderIdentity;
};

// The message bar and the downloads that are still running.
struct DownloadBar {
    std::string workRoot;
    WebKitWebView* view = nullptr;  // the window's, which the bar goes with
    GtkWidget* bar = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* openButton = nullptr;
    GtkWidget* folderButton = nullptr;
    GtkWidget* cancelButton = nullptr;
    GtkWidget* closeButton = nullptr;
    GtkWidget* retryButton = nullptr;
    GtkWidget* othersButton = nullptr;  // a menu of the other finished files
    std::string retryUri;               // the failed download "Zkusit znovu" starts again
    std::string retrying;               // a download started again, until it starts
    std::vector<GObjectPtr<WebKitDownload>> running;
    std::size_t publishing = 0;               // finished, on their way into the download folder
    std::function<void()> ended;              // a download has ended, or its file is in place
    WebKitDownload* shown = nullptr;          // the running download the bar tells about
    std::vector<FinishedDownload> finished;   // since the bar was dismissed, latest first: "Otevřít" opens it
    std::vector<FileDescriptor> openedNames;  // names of our own handed to applications, kept from the sweep
    DownloadAllowance allowance;
    std::string pageUri;  // the page committed in the window
    // Recent navigations of the window's pages (address, whether the user started it).
    std::deque<std::pair<std::string, bool>> navigations;
    SignalHandlers contextHandlers;  // on the process's web context, which outlives the window

    DownloadBar() = default;
    DownloadBar(const DownloadBar&) = delete;
    DownloadBar& operator=(const DownloadBar&) = delete;

    // The window is going away: nothing may be left half-written, and the
    // context, which serves the process's later windows too, stops calling.
    ~DownloadBar();

    // Tells `text` (may be empty) and, below it, what is still running: the
    // latest download with its progress and how many others run besides, so
    // none of them drops out of sight or out of reach of "Zrušit vše".
    void show(GtkMessageType type, std::string text, bool offerOpen);
    // "Zavřít" or Escape: out of sight, downloads and all, until one of them
    // starts, finishes or fails.
    void dismiss();
    // Out of sight only when nothing runs any more.
    void hide();
    // A download that starts when none runs begins a new batch of finished ones.
    void showRunning(WebKitDownload*);
    void cancelAll();
    void showProgress(WebKitDownload* download);
    // The open buttons act on this file, the one the bar names, as published.
    void showDone(const std::string& folder, const PublishedDownload& published);
    // A failed download; `retryUri`, when given, is what "Zkusit znovu" downloads again.
    void showFailed(const std::string& text, const std::string& retryUri = {});
    // Opens a finished file, or the folder it is in, as the download left them.
    void open(const FinishedDownload& done, texts::DownloadPlace place);
    void retry();
    void forget(WebKitDownload* download);
    void rememberNavigation(std::string uri, bool userStarted);
    // Whether the user started the navigation that became this download; a
    // download that comes from no navigation the page was seen to make counts
    // as the page's own.
    bool takeUserStarted(const std::string& uri);
    // Whether the download of `uri` is one the user started again from the bar.
    bool takeRetry(const std::string& uri);
};

// A bar for the downloads of a window, packed at the end of `column`; the
// bar's widget owns it, so it goes with the window.
std::shared_ptr<DownloadBar> newDownloadBar(GtkBox* column, WebKitWebView* view, const std::string& workRoot);

}  // namespace shell::gtk
