#include "gtk_file_drop.h"

#include <cmath>
#include <string>

#include "gtk_file_chooser.h"
#include "gtk_message_dialog.h"
#include "gtk_own_scripts.h"
#include "web_rules.h"

namespace shell::gtk {
namespace {

// Runs in our script world with the service's origin and the drop's point in
// CSS pixels: finds the element under the point, going into frames as the
// pointer went, and keeps it in the world for handInScript. Only a top page
// of the service's origin, and frames of that origin within it, are entered;
// a frame of another origin (which our world cannot enter) or a page of
// another origin at the top gets nothing, nor does the page around it.
constexpr const char* findTargetScript = R"(((service, x, y) => {
  delete globalThis.brikoltDropTarget;
  if (self.origin !== service) return false;
  let target = document.elementFromPoint(x, y);
  while (target && (target.tagName === "IFRAME" || target.tagName === "FRAME")) {
    let inner = null;
    try { inner = target.contentDocument; } catch (e) {}
    if (!inner || !inner.defaultView || inner.defaultView.origin !== service) return false;
    const box = target.getBoundingClientRect();
    x -= box.left + target.clientLeft;
    y -= box.top + target.clientTop;
    target = inner.elementFromPoint(x, y);
  }
  if (!target) return false;
  globalThis.brikoltDropTarget = { target, x, y };
  return true;
}))";

// The input's chooser is answered with the dropped files (onFileChooser);
// the element found by findTargetScript then gets one drop event with them
// at its point. A drop the page leaves alone on a file input chooses the
// files there, as a browser does; anywhere else it does nothing.
constexpr const char* handInScript = R"((() => {
  const found = globalThis.brikoltDropTarget;
  delete globalThis.brikoltDropTarget;
  if (!found || !found.target.isConnected) return false;
  const { target, x, y } = found;
  const input = document.createElement("input");
  input.type = "file";
  input.multiple = true;
  input.addEventListener("change", () => {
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
  return true;
})())";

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

// The types a drag offers (X11 targets, Wayland MIME types).
std::vector<std::string> offeredTypes(GdkDragContext* context) {
    std::vector<std::string> offered;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        const GCharPtr name{gdk_atom_name(GDK_POINTER_TO_ATOM(target->data))};
        if (name) offered.emplace_back(name.get());
    }
    return offered;
}

// A script's text as a JavaScript string.
std::string jsString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

FileDrop::~FileDrop() {
    if (script_) g_cancellable_cancel(script_.get());
    if (question_) {
        g_object_remove_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
        gtk_widget_destroy(question_);
    }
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
    drop->source_ = dropSource(offeredTypes(context));
    // A web page's file: address is a link the user moves, not a file the
    // user gives the page.
    drop->files_ = drop->source_ == DropSource::WebPage ? std::vector<std::string>{} : localFiles(data);
}

gboolean FileDrop::onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    const bool ours = drop->drag_.get() == context && !drop->files_.empty();
    drop->drag_.reset();
    if (!ours) return drop->passToEngine(context, x, y, time);
    // One drop at a time: another while one is asked about or on its way goes nowhere.
    if (drop->dropped_ || drop->question_) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // WebKit heard the drag leave just before: the page gets its dragleave.
    // The drag is finished once it is known whether anything under the
    // pointer may have the files.
    drop->dropped_.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
    drop->droppedAt_ = time;
    drop->droppedFrom_ = drop->source_;
    drop->dropping_ = std::move(drop->files_);
    drop->files_.clear();
    drop->findTarget(x, y);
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

void FileDrop::findTarget(gint x, gint y) {
    const double zoom = webkit_web_view_get_zoom_level(view_);
    const std::string script = std::string(findTargetScript) + "(" + jsString(uriOrigin(service_.origin)) + ", " +
                               std::to_string(std::lround(x / zoom)) + ", " + std::to_string(std::lround(y / zoom)) +
                               ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, world_, nullptr, script_.get(), onTargetFound, this);
}

void FileDrop::onTargetFound(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer answer = finishScript(source, result);
    if (answer.cancelled) return;  // the record has gone
    auto* drop = static_cast<FileDrop*>(self);
    const bool found =
        answer.value && jsc_value_is_boolean(answer.value.get()) && jsc_value_to_boolean(answer.value.get());
    gtk_drag_finish(drop->dropped_.get(), found, FALSE, drop->droppedAt_);
    drop->dropped_.reset();
    if (!found) {
        drop->forget();
    } else if (drop->droppedFrom_ == DropSource::Files) {
        drop->handIn();
    } else {
        drop->ask();
    }
}

// A drag that does not say where it comes from may be a web page's, which
// names any file it likes: the user says whether the page gets them.
void FileDrop::ask() {
    std::vector<std::string> names;
    for (const std::string& file : dropping_) {
        const GCharPtr name{g_filename_display_basename(file.c_str())};
        names.emplace_back(name.get());
    }
    question_ = showMessageDialog(widgets_.owner(), dropFilesQuestion(names), [this](const DialogChoice& choice) {
        if (agreed(choice)) {
            handIn();
        } else {
            forget();
        }
    });
    g_object_add_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
}

void FileDrop::handIn() {
    handing_ = std::move(dropping_);
    forget();
    webkit_web_view_evaluate_javascript(view_, handInScript, -1, world_, nullptr, script_.get(), onHandedIn, this);
}

void FileDrop::forget() { dropping_.clear(); }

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
