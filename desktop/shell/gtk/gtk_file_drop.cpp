#include "gtk_file_drop.h"

#include <cmath>
#include <string>

#include "gtk_file_chooser.h"
#include "gtk_own_scripts.h"

namespace shell::gtk {
namespace {

// Runs in our script world with the drop's point in CSS pixels. The input's
// chooser is answered with the dropped files (onFileChooser); the page then
// gets one drop event with them at that point, inside frames of its own
// origin as the pointer went. A drop the page leaves alone on a file input
// chooses the files there, as a browser does; anywhere else it does nothing.
constexpr const char* handInScript = R"(((x, y) => {
  const input = document.createElement("input");
  input.type = "file";
  input.multiple = true;
  input.addEventListener("change", () => {
    let target = document.elementFromPoint(x, y);
    while (target && (target.tagName === "IFRAME" || target.tagName === "FRAME")) {
      let inner = null;
      try { inner = target.contentDocument; } catch (e) {}
      if (!inner) break;
      const box = target.getBoundingClientRect();
      x -= box.left + target.clientLeft;
      y -= box.top + target.clientTop;
      target = inner.elementFromPoint(x, y);
    }
    if (!target) return;
    const data = new DataTransfer();
    for (const file of input.files) data.items.add(file);
    const drop = new DragEvent("drop", { bubbles: true, cancelable: true, composed: true,
                                         clientX: x, clientY: y, dataTransfer: data });
    if (!target.dispatchEvent(drop)) return;
    if (target.tagName !== "INPUT" || target.type !== "file" || target.disabled) return;
    if (!target.multiple && data.files.length > 1) {
      const first = new DataTransfer();
      first.items.add(data.files[0]);
      target.files = first.files;
    } else {
      target.files = data.files;
    }
    target.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    target.dispatchEvent(new Event("change", { bubbles: true }));
  }, { once: true });
  input.click();
}))";

// The regular files on this computer that a uri-list names; folders, other
// hosts' files and other schemes are left out.
std::vector<std::string> localFiles(GtkSelectionData* data) {
    std::vector<std::string> files;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return files;
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* rawHost = nullptr;
        const GCharPtr path{g_filename_from_uri(*uri, &rawHost, nullptr)};
        const GCharPtr host{rawHost};
        const bool here =
            !host || g_ascii_strcasecmp(host.get(), "localhost") == 0 || g_strcmp0(host.get(), g_get_host_name()) == 0;
        if (path && here && g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) files.emplace_back(path.get());
    }
    g_strfreev(uris);
    return files;
}

}  // namespace

FileDrop::~FileDrop() {
    if (script_) g_cancellable_cancel(script_.get());
    if (!view_) return;
    handlers_.clear();
    // Gone already when the view was destroyed.
    for (const gulong id : engineDrop_) {
        if (g_signal_handler_is_connected(view_, id)) g_signal_handler_unblock(view_, id);
    }
}

void FileDrop::attach(WebKitWebView* view, const char* world) {
    view_ = view;
    world_ = world;
    script_ = adopt(g_cancellable_new());
    // WebKit's handlers came with the view and would take every drop before
    // ours: they are held back, and given the drops that are not ours.
    const guint drop = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
    const auto unblocked = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (const gulong id = g_signal_handler_find(view, unblocked, drop, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(view, id);
        engineDrop_.push_back(id);
    }
    ownDrop_ = handlers_.connect(view, "drag-drop", G_CALLBACK(onDrop), this);
    // WebKit asks for the drag's data as it enters; the uri-list comes here too.
    handlers_.connect(view, "drag-data-received", G_CALLBACK(onDataReceived), this);
    handlers_.connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), this);
}

void FileDrop::onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                              gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    // A drag of our own windows' pages carries whatever a page wrote into
    // it; only another program's drag names files the user picked.
    if (gtk_drag_get_source_widget(context)) return;
    drop->drag_.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
    drop->files_ = localFiles(data);
}

gboolean FileDrop::onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    const bool ours = drop->drag_.get() == context && !drop->files_.empty();
    drop->drag_.reset();
    if (!ours) return drop->passToEngine(context, x, y, time);
    // WebKit heard the drag leave just before: the page gets its dragleave.
    gtk_drag_finish(context, TRUE, FALSE, time);
    drop->handing_ = std::move(drop->files_);
    drop->files_.clear();
    drop->handIn(x, y);
    return TRUE;
}

gboolean FileDrop::passToEngine(GdkDragContext* context, gint x, gint y, guint time) {
    g_signal_handler_block(view_, ownDrop_);
    for (const gulong id : engineDrop_) g_signal_handler_unblock(view_, id);
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, "drag-drop", context, x, y, time, &handled);
    for (const gulong id : engineDrop_) g_signal_handler_block(view_, id);
    g_signal_handler_unblock(view_, ownDrop_);
    return handled;
}

void FileDrop::handIn(gint x, gint y) {
    const double zoom = webkit_web_view_get_zoom_level(view_);
    const std::string script = std::string(handInScript) + "(" + std::to_string(std::lround(x / zoom)) + ", " +
                               std::to_string(std::lround(y / zoom)) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, world_, nullptr, script_.get(), onHandedIn, this);
}

void FileDrop::onHandedIn(GObject* source, GAsyncResult* result, gpointer self) {
    if (finishScript(source, result).cancelled) return;  // the record has gone
    // The input asked for its files while the script ran, or never will.
    static_cast<FileDrop*>(self)->handing_.clear();
}

gboolean FileDrop::onFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    // Any other chooser is the page's own: the file dialog.
    if (drop->handing_.empty() || !webkit_file_chooser_request_get_select_multiple(request)) {
        runFileChooser(view, request);
        return TRUE;
    }
    std::vector<const gchar*> paths;
    for (const std::string& file : drop->handing_) paths.push_back(file.c_str());
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, paths.data());
    drop->handing_.clear();
    return TRUE;
}

}  // namespace shell::gtk
