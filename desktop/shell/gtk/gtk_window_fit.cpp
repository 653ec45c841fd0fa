// The window on a screen smaller than its size: GTK sizes the client area,
// and the window manager's frame comes on top of it. Once the frame is
// known the window shrinks so that frame and all fit the work area, and
// moves back to its middle. A frame that fits ends the watch: later
// configures are the user's or the window manager's (maximising, where the
// frame's extents may lag behind the new size for a moment, must not be
// taken for a window too large and leave that size as the one to restore).

#include "gtk_window_fit.h"

#include "window_fit.h"

namespace shell::gtk {
namespace {

struct FitState {
    Size minimum;
    // The frame's parts may come in more than one step; after a few
    // corrections the size is the user's business.
    int corrections = 0;
    bool fits = false;
};

gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* state = static_cast<FitState*>(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (state->fits || state->corrections >= 3 || !surface) return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    const int clientWidth = gdk_window_get_width(surface);
    const int clientHeight = gdk_window_get_height(surface);
    const int extraWidth = frame.width - clientWidth;
    const int extraHeight = frame.height - clientHeight;
    // No frame yet (or none at all): nothing to correct for.
    if (extraWidth <= 0 && extraHeight <= 0) return FALSE;

    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    if (!monitor) return FALSE;
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    const Size room{work.width - extraWidth, work.height - extraHeight};
    if (frame.width <= work.width && frame.height <= work.height) {
        state->fits = true;
        return FALSE;
    }
    constexpr auto managed =
        GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
    if (gdk_window_get_state(surface) & managed) return FALSE;
    ++state->corrections;

    const WindowFit fit = fitWindow({clientWidth, clientHeight}, state->minimum, room);
    GdkGeometry hints{};
    hints.min_width = fit.minimum.width;
    hints.min_height = fit.minimum.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_resize(GTK_WINDOW(widget), fit.size.width, fit.size.height);
    gtk_window_move(GTK_WINDOW(widget), work.x + (work.width - fit.size.width - extraWidth) / 2,
                    work.y + (work.height - fit.size.height - extraHeight) / 2);
    return FALSE;
}

GdkMonitor* monitorOf(GtkWidget* window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkWindow* shown = window ? gtk_widget_get_window(window) : nullptr;
    if (GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr) return monitor;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_monitor(display, 0);
}

}  // namespace

Rect workArea(GtkWidget* window) {
    GdkMonitor* monitor = monitorOf(window);
    if (!monitor) return {0, 0, 1 << 20, 1 << 20};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return {work.x, work.y, work.width, work.height};
}

void keepFrameInWorkArea(GtkWindow* window, Size minimum) {
    auto* state = new FitState{minimum};
    g_signal_connect_data(
        window, "configure-event", G_CALLBACK(onConfigure), state,
        [](gpointer data, GClosure*) { delete static_cast<FitState*>(data); }, GConnectFlags{});
}

}  // namespace shell::gtk
