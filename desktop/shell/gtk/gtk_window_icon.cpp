#include "gtk_window_icon.h"

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "gobject_handles.h"
#include "shell.h"

namespace shell::gtk {

// The program's icon at several sizes, compiled in (generated from the
// rendered icon at build time), so that it shows also when the program runs
// from the build tree and no icon theme knows it.
extern const FileSet windowIconFiles;

namespace {

GObjectPtr<GdkPixbuf> decodePng(std::string_view bytes) {
    const GObjectPtr<GdkPixbufLoader> loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closed in any case: a loader must not be released unclosed.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !pixbuf) return {};
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace

void setDefaultWindowIcon() {
    std::vector<GObjectPtr<GdkPixbuf>> images;
    for (const EmbeddedFile& file : windowIconFiles.files) {
        if (GObjectPtr<GdkPixbuf> image = decodePng(file.bytes)) images.push_back(std::move(image));
    }
    // The list only lends the images; GTK takes its own references.
    std::unique_ptr<GList, Release<g_list_free>> list;
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        list.reset(g_list_prepend(list.release(), it->get()));
    }
    gtk_window_set_default_icon_list(list.get());
}

}  // namespace shell::gtk
