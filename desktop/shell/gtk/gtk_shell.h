#pragma once

// One start's windows (see gtk_shell.cpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "backend.h"
#include "close_round.h"
#include "gobject_handles.h"
#include "gtk_bindings.h"
#include "gtk_loader_network.h"
#include "gtk_view.h"
#include "gtk_web_store.h"
#include "shell.h"
#include "window_work.h"

namespace shell::gtk {

// One start's windows on the process's web store: its main window, with
// the menu, the bindings and the startup hook, and the pop-ups its pages
// open. Closing the main window closes them all.
class GtkBackend final : public Backend {
public:
    // `onClosed` runs once the main window has closed.
    GtkBackend(std::shared_ptr<const Options> options, WebStore& store, std::function<void()> onClosed);

    [[nodiscard]] Error open();
    // Runs the startup hook; the window's operations work from here on.
    void start();
    bool isOpen() const { return main_ && main_->isOpen(); }
    bool takeCloseUnderGrab(GdkEvent* event);

    // The desktop session ends. Whether any page of the start objects to
    // being left, asking nobody.
    void queryUnsaved(std::function<void(bool unsaved)> answered);
    // Asks every window, as when the user closes the main window; `closed`
    // hears whether they went.
    void askToCloseAll(std::function<void(bool closed)> closed);
    // Closes every window at once, asking nobody.
    void closeAll();

    // The shell's operations, on the main window.
    void reload() override;
    void toggleMaximise() override;
    void openURL(std::string url) override;
    DialogAnswer messageDialog(const DialogOptions& dialog) override;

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

    ViewHost host();
    WebKitWebView* openPopup(View& opener);
    void closeAsked(View& view);
    void closeWindow(View& view);
    std::size_t downloadsClosedWith(const View& view) const;
    void downloadsEnded();
    void roundOver(bool closed);
    void startCloseRound();
    void askRound();
    void stepRound(CloseStep step);
    void viewClosed(View& view);
    void markShownOrGone();

    std::shared_ptr<const Options> keep_;
    const Options& options_;
    WebStore& store_;
    std::function<void()> onClosed_;
    Context context_;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    std::vector<std::unique_ptr<View>> views_;  // the main window first
    View* main_ = nullptr;
    Bindings bindings_;                           // after the content manager, which it is connected to
    LoaderNetwork loaderNetwork_;                 // so too
    std::optional<CloseRound<View*>> round_;      // while the main window's close asks the windows in turn
    bool closing_ = false;                        // every window agreed: no window opens from here on
    std::function<void(bool closed)> roundDone_;  // hears how the round ends
    // Windows whose close waits for the user's answer on their downloads, or for the downloads.
    std::map<View*, ClosingDownloads> closingDownloads_;
    GtkWidget* downloadsQuestion_ = nullptr;
    SourceId downloadsCheck_;
    const std::thread::id windowThread_;
    WindowWork work_;
    bool windowGone_ = false;  // the window's thread's own
    std::mutex shownMutex_;
    std::condition_variable shownChanged_;
    bool shownOrGone_ = false;  // under shownMutex_
};

}  // namespace shell::gtk
