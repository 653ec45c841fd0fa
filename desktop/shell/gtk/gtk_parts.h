#pragma once

// Pieces of the GTK backend, each in a file of its own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "gobject_handles.h"
#include "shell.h"

namespace shell::gtk {

// The window's own origin: a custom scheme with a host, so that relative
// URLs resolve onto it and allow lists match it.
inline constexpr const char* originScheme = "brikolt";
inline constexpr const char* originHost = "app";
inline constexpr const char* originUri = "brikolt://app/";
inline constexpr const char* originPattern = "brikolt://app/*";

// Hands `url` to the desktop's default handler for its scheme (no command
// line is built); false when none took it.
bool openInDefaultHandler(const std::string& url);

// Answers one request of the web view for the custom scheme.
void answerAssetRequest(WebKitURISchemeRequest* request, const AssetOptions& assets);

// The native menu bar for `menu`, its shortcuts added to `window`; null when
// the menu shows no entry. The menu must outlive the widgets.
GtkWidget* buildMenuBar(const Menu& menu, GtkWindow* window);

// Gives every window opened from now on, dialogs included, the program's icon.
void setDefaultWindowIcon();

// Shows a message dialog, modal to `owner` when given, and waits for the answer.
DialogAnswer runMessageDialog(GtkWindow* owner, const DialogOptions& dialog);

// The same dialog without waiting (no loop of its own): `answered` runs with
// the answer. Nothing runs when the dialog goes with its owner unanswered.
void showMessageDialog(GtkWindow* owner, const DialogOptions& dialog,
                       std::function<void(const DialogAnswer&)> answered);

struct ProfileStore {
    GObjectPtr<WebKitWebsiteDataManager> manager;
    Error problem;  // why the store is not kept; empty when it is
};

// The web view's store in `dataDir` and `cacheDir`, each made the user's
// alone; when either cannot be, a store that is not kept.
ProfileStore openProfileStore(const std::string& dataDir, const std::string& cacheDir);

// A bar that says the run keeps nothing, and why in a word.
GtkWidget* newStoreNotice();

// Takes over the context's downloads, with a message bar for them at the
// end of `column`; the web view writes into work folders under `workRoot`, a
// folder of this user's alone.
void handleDownloads(WebKitWebContext* context, GtkBox* column, const std::string& workRoot);

// A short message across the top of the page, with an optional action button
// and a close button. The widget belongs to the container it is packed into.
class NoticeBar {
public:
    NoticeBar();
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    // `actionLabel` empty: no action button.
    void show(const std::string& text, const std::string& actionLabel = {}, std::function<void()> onAction = {});
    void hide();

private:
    static void onResponse(GtkInfoBar* bar, gint response, gpointer self);

    GtkWidget* bar_;
    GtkWidget* label_;
    GtkWidget* action_;
    std::function<void()> onAction_;
};

}  // namespace shell::gtk
