/*
 * Sends WebKit notifications to the session's notification server over D-Bus and keeps both sides
 * in step afterwards. show() issues Notify without waiting for it; the id in the reply, read by
 * onSent(), becomes the key of the notification in `shown_`. From then on the server's signals are
 * matched by that id and WebKit's by the object, and a closing on either side ends in forget(),
 * which tells the other. The callbacks reach the record through a bare pointer, so the destructor
 * has to cut them off.
 */
#include "gtk_desktop_notifications.h"

#include <algorithm>
#include <utility>

namespace shell::gtk {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";

// The program's window icon at the size a notification shows (the icon is
// compiled in, so this holds also where no icon theme knows it).
void addIcon(GVariantBuilder* hints) {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* best = nullptr;
    for (GList* i = icons; i; i = i->next) {
        auto* icon = GDK_PIXBUF(i->data);
        const int size = gdk_pixbuf_get_width(icon);
        // The widest icon of at most 64 pixels wins, and a wider one stands only until the next in
        // the list. Widths 128, 48, 16 give 48: 128 comes first, 48 replaces it for being over 64,
        // and 16 is no improvement.
        if (!best || (size <= 64 && size > gdk_pixbuf_get_width(best)) || gdk_pixbuf_get_width(best) > 64) best = icon;
    }
    if (best && gdk_pixbuf_get_bits_per_sample(best) == 8) {
        // The last row of a pixbuf need not be padded to the full rowstride, so it counts by its
        // pixels alone. At 50 by 50 with 3 channels and a rowstride of 152 that is 152 * 49 + 150
        // = 7598 bytes, not 7600.
        const gsize bytes =
            static_cast<gsize>(gdk_pixbuf_get_rowstride(best)) * static_cast<gsize>(gdk_pixbuf_get_height(best) - 1) +
            static_cast<gsize>(gdk_pixbuf_get_width(best) * gdk_pixbuf_get_n_channels(best));
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(best), bytes, 1);
        g_variant_builder_add(hints, "{sv}", "image-data",
                              g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(best), gdk_pixbuf_get_height(best),
                                            gdk_pixbuf_get_rowstride(best), gdk_pixbuf_get_has_alpha(best), 8,
                                            gdk_pixbuf_get_n_channels(best), data));
    }
    g_list_free(icons);
}

// What a call in flight needs: the notification, and the notifications
// record unless it went meanwhile (the call is cancelled then).
struct Sending {
    DesktopNotifications* owner;
    GObjectPtr<WebKitNotification> notification;
};

}  // namespace

DesktopNotifications::~DesktopNotifications() {
    // A Notify still in flight reports back even so, as cancelled, and onSent() then frees its
    // Sending without touching `owner`.
    g_cancellable_cancel(cancellable_.get());
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    for (auto& [id, notification] : shown_)
        g_signal_handlers_disconnect_by_func(notification.get(), reinterpret_cast<gpointer>(onPageClosed), this);
}

void DesktopNotifications::subscribe() {
    // Subscribed once, at the first notification. Without a bus `bus_` stays empty, so the next
    // show() tries again.
    if (bus_) return;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) return;
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), service, service, nullptr, path, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

bool DesktopNotifications::show(WebKitNotification* notification) {
    subscribe();
    if (!bus_) return false;
    // The click on the notification is its default action: no button of its own.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", appName_.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!desktopEntry_.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry_.c_str()));
    addIcon(&hints);
    const gchar* title = webkit_notification_get_title(notification);
    const gchar* body = webkit_notification_get_body(notification);
    auto* sending = new Sending{this, GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification)))};
    // The id 0 asks for a new notification rather than a replacement, and the timeout -1 leaves
    // the time on screen to the server. The call takes over what both builders hold, and onSent()
    // frees `sending`.
    g_dbus_connection_call(bus_.get(), service, path, service, "Notify",
                           g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, "", title ? title : "",
                                         body ? body : "", &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), onSent, sending);
    return true;
}

void DesktopNotifications::onSent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* sending = static_cast<Sending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            g_debug("notification not shown: %s", error->message);
        g_error_free(error);
        delete sending;
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // Not cancelled, so the owner is still there. `shown_` takes over the reference that kept the
    // notification alive during the call.
    DesktopNotifications* owner = sending->owner;
    WebKitNotification* notification = sending->notification.get();
    g_signal_connect(notification, "closed", G_CALLBACK(onPageClosed), owner);
    owner->shown_[id] = std::move(sending->notification);
    delete sending;
}

void DesktopNotifications::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                    GVariant* parameters, gpointer self) {
    auto* notifications = static_cast<DesktopNotifications*>(self);
    guint32 id = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        // The subscription does not filter by program, so an id that is not in `shown_` is passed
        // over.
        const auto found = notifications->shown_.find(id);
        if (found != notifications->shown_.end() && g_strcmp0(action, "default") == 0)
            webkit_notification_clicked(found->second.get());
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        notifications->forget(id, false);
    }
}

// The page closed it, or WebKit did for a newer one of the same tag.
void DesktopNotifications::onPageClosed(WebKitNotification* notification, gpointer self) {
    auto* notifications = static_cast<DesktopNotifications*>(self);
    const auto found = std::find_if(notifications->shown_.begin(), notifications->shown_.end(),
                                    [notification](const auto& entry) { return entry.second.get() == notification; });
    if (found != notifications->shown_.end()) notifications->forget(found->first, true);
}

void DesktopNotifications::forget(guint32 id, bool closeOnDesktop) {
    const auto found = shown_.find(id);
    if (found == shown_.end()) return;
    // Held here because erasing the entry could drop the last reference while the notification is
    // still needed below.
    const GObjectPtr<WebKitNotification> notification = std::move(found->second);
    shown_.erase(found);
    // Disconnected before the close below, whose "closed" signal would otherwise come back through
    // onPageClosed().
    g_signal_handlers_disconnect_by_func(notification.get(), reinterpret_cast<gpointer>(onPageClosed), this);
    if (closeOnDesktop && bus_) {
        // The server's NotificationClosed for this id finds no entry any more, so the closing does
        // not go round in circles.
        g_dbus_connection_call(bus_.get(), service, path, service, "CloseNotification", g_variant_new("(u)", id),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    } else {
        webkit_notification_close(notification.get());
    }
}

}  // namespace shell::gtk
