#pragma once

// A page's notifications on the desktop, sent by the program itself.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "gobject_handles.h"

namespace shell::gtk {

// WebKit would send a page's notification under the process's name, with no
// icon and an "Acknowledge" button beside the click on it. These go out
// under the program's name (`appName`) and icon, with the click alone; a
// click comes back to WebKit as the notification's, and one closed on
// either side is closed on the other.
class DesktopNotifications {
public:
    explicit DesktopNotifications(std::string appName, std::string desktopEntry)
        : appName_(std::move(appName)), desktopEntry_(std::move(desktopEntry)) {}
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();

    // Sends `notification` to the desktop's notification server; false when
    // there is no session bus to send it on.
    bool show(WebKitNotification* notification);

private:
    static void onSent(GObject* source, GAsyncResult* result, gpointer data);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self);
    static void onPageClosed(WebKitNotification* notification, gpointer self);
    void subscribe();
    void forget(guint32 id, bool closeOnDesktop);

    std::string appName_;
    std::string desktopEntry_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancellable_ = adopt(g_cancellable_new());
    guint subscription_ = 0;
    std::map<guint32, GObjectPtr<WebKitNotification>> shown_;  // by the desktop's id
};

}  // namespace shell::gtk
