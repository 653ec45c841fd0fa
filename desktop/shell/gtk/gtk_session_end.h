#pragma once

// Taking part in the desktop session's end (logout, shutdown, restart)
// through the session manager's D-Bus API (see gtk_session_end.cpp).

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "gobject_handles.h"

namespace shell::gtk {

// What the session's end asks of the process's windows.
struct SessionEndHooks {
    // Whether any page has work to lose, asking nobody.
    std::function<void(std::function<void(bool unsaved)>)> queryUnsaved;
    // Asks the windows as on the user's close; they close once all agree.
    std::function<void()> askToClose;
    // Closes every window at once: the session ends now.
    std::function<void()> closeAll;
};

// Registers the process with the session manager on the session bus and
// answers its questions for as long as it lives. Without a session manager
// on the bus nothing happens.
class SessionEnd {
public:
    SessionEnd(std::string applicationId, SessionEndHooks hooks);
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;
    ~SessionEnd();

private:
    static void onBus(GObject*, GAsyncResult* result, gpointer self);
    static void onRegistered(GObject* source, GAsyncResult* result, gpointer self);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self);
    static void onInhibited(GObject* source, GAsyncResult* result, gpointer self);
    void queryEndSession();
    void respond(bool ok, const std::string& reason, std::function<void()> then = {});
    void inhibit();
    void uninhibit();

    std::string applicationId_;
    SessionEndHooks hooks_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GDBusConnection> bus_;
    std::string clientPath_;
    guint subscription_ = 0;
    std::uint32_t inhibitCookie_ = 0;  // 0: not holding the session's end
    bool inhibiting_ = false;          // the Inhibit call is on its way
    bool querying_ = false;            // the pages are asked about unsaved work
};

}  // namespace shell::gtk
