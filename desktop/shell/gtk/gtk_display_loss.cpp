#include "gtk_display_loss.h"

#include "gtk_web_store.h"

// Last: Xlib's macros (None, Status, ...) would clash with our names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

// Kept on the display, which lives as long as the process.
struct DisplayLossWatch {
    WebStore* store;
    XIOErrorHandler previous;
};

constexpr const char* watchKey = "brikolt-display-loss";

int onDisplayLost(Display* xdisplay) {
    GdkDisplay* display = gdk_x11_lookup_xdisplay(xdisplay);
    auto* watch = display ? static_cast<DisplayLossWatch*>(g_object_get_data(G_OBJECT(display), watchKey)) : nullptr;
    if (!watch) return 0;
    watch->store->dropTemporary();
    // The toolkit's own handler says why and ends the process.
    return watch->previous ? watch->previous(xdisplay) : 0;
}

}  // namespace

void watchDisplayLoss(WebStore& store) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    auto* watch = new DisplayLossWatch{&store, nullptr};
    g_object_set_data_full(G_OBJECT(display), watchKey, watch,
                           [](gpointer data) { delete static_cast<DisplayLossWatch*>(data); });
    watch->previous = XSetIOErrorHandler(onDisplayLost);
}

}  // namespace shell::gtk
