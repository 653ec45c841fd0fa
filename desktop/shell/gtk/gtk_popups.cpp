#include "gtk_popups.h"

#include "gtk_window_fit.h"
#include "new_window.h"

namespace shell::gtk {
namespace {

// What WebKit gives as a new window's size when its page asked for none.
constexpr int unaskedSize = 100;

}  // namespace

GObjectPtr<WebKitWebView> newPopupView(WebKitWebView* opener) {
    return adopt(
        WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr))));
}

void placePopup(GtkWindow* popup, WebKitWebView* page, GtkWindow* opener, Size fallback) {
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(page);
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(properties, &asked);
    // WebKit fills in its 100 px floor where the page named no size.
    RequestedGeometry wanted;
    if (asked.width > unaskedSize) wanted.width = asked.width;
    if (asked.height > unaskedSize) wanted.height = asked.height;
    Rect frame{};
    if (opener) {
        gtk_window_get_position(opener, &frame.x, &frame.y);
        gtk_window_get_size(opener, &frame.width, &frame.height);
    }
    const Rect placed = placeNewWindow(wanted, fallback, frame, workArea(opener ? GTK_WIDGET(opener) : nullptr));
    gtk_window_set_default_size(popup, placed.width, placed.height);
    gtk_window_move(popup, placed.x, placed.y);
}

}  // namespace shell::gtk
