#pragma once

// Files dragged in from another program, handed to the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gobject_handles.h"

namespace shell::gtk {

// Files dragged in from another program reach the page under the pointer.
// This WebKit gives a drop no files of its own (its fix for CVE-2025-13947
// turned file access off for every drop), so such a drop is taken here and
// handed to the page as the file dialog hands files: through a file input
// of `world`, our own script world, then a drop event with those files at
// the same point. Drags from our own windows, and drops that carry no local
// file, stay WebKit's.
class FileDrop {
public:
    FileDrop() = default;
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;
    ~FileDrop();

    // The view must outlive the drop.
    void attach(WebKitWebView* view, const char* world);

private:
    static void onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                               gpointer self);
    static gboolean onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static void onHandedIn(GObject* source, GAsyncResult* result, gpointer self);
    gboolean passToEngine(GdkDragContext* context, gint x, gint y, guint time);
    void handIn(gint x, gint y);

    WebKitWebView* view_ = nullptr;
    const char* world_ = nullptr;
    std::vector<gulong> engineDrop_;  // WebKit's own drop handlers, held back
    gulong ownDrop_ = 0;
    GObjectPtr<GdkDragContext> drag_;   // the drag whose files are known
    std::vector<std::string> files_;    // its local files
    std::vector<std::string> handing_;  // for our input's chooser, while the script runs
    GObjectPtr<GCancellable> script_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
