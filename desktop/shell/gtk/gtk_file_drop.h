#pragma once

// Files dragged in from another program, handed to the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "file_drop.h"
#include "gobject_handles.h"
#include "gtk_view_widgets.h"
#include "shell.h"

namespace shell::gtk {

// Files dragged in from another program reach the page under the pointer.
// This WebKit gives a drop no files of its own (its fix for CVE-2025-13947
// turned file access off for every drop), so such a drop is taken here and
// handed to the page as the file dialog hands files: through a file input
// of `world`, our own script world, then a drop event with those files at
// the same point. Only a drag of a file manager's is taken at once; one
// that does not say where it comes from is asked about first, and a web
// page's drag (dropSource) stays WebKit's, as do drags from our own
// windows and drops that carry no local file. The files go only to a
// document of the service's origin under the pointer, reached from a top
// page of that origin through frames of it; anywhere else, nowhere.
class FileDrop {
public:
    FileDrop(const ServiceOptions& service, const ViewWidgets& widgets) : service_(service), widgets_(widgets) {}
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
    static void onTargetFound(GObject* source, GAsyncResult* result, gpointer self);
    static void onHandedIn(GObject* source, GAsyncResult* result, gpointer self);
    gboolean passToEngine(GdkDragContext* context, gint x, gint y, guint time);
    void findTarget(gint x, gint y);
    void ask();
    void handIn();
    void forget();

    const ServiceOptions& service_;
    const ViewWidgets& widgets_;
    WebKitWebView* view_ = nullptr;
    const char* world_ = nullptr;
    std::vector<gulong> engineDrop_;  // WebKit's own drop handlers, held back
    gulong ownDrop_ = 0;
    GObjectPtr<GdkDragContext> drag_;  // the drag whose files are known
    DropSource source_ = DropSource::Unknown;
    std::vector<std::string> files_;  // its local files
    // A drop taken, from its drop until its files are handed in or refused.
    GObjectPtr<GdkDragContext> dropped_;
    guint droppedAt_ = 0;
    DropSource droppedFrom_ = DropSource::Unknown;
    std::vector<std::string> dropping_;
    GtkWidget* question_ = nullptr;     // "Vložit do stránky …?" while it shows
    std::vector<std::string> handing_;  // for our input's chooser, while the script runs
    GObjectPtr<GCancellable> script_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
