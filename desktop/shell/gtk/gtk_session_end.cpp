// The session manager's protocol (org.gnome.SessionManager, which other
// desktops' session managers speak too): the process registers as a client
// and hears, on its client object, QueryEndSession (may the session end?),
// EndSession (it ends now), CancelEndSession and Stop; it answers the first
// two with EndSessionResponse. While a page has work to lose, the process
// holds the session's end with Inhibit (the logout flag) and a reason the
// session manager shows the user, and the windows ask as on the user's
// close; one that stays keeps the hold until the user cancels the logout.

#include "gtk_session_end.h"

#include <memory>
#include <utility>

#include "shell_texts.h"

namespace shell::gtk {
namespace {

constexpr const char* managerName = "org.gnome.SessionManager";
constexpr const char* managerPath = "/org/gnome/SessionManager";
constexpr const char* managerInterface = "org.gnome.SessionManager";
constexpr const char* clientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr guint inhibitLogout = 1;
// The session manager waits for a client's answer only so long; ours come at once.
constexpr gint callTimeoutMs = 5000;

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

SessionEnd::SessionEnd(std::string applicationId, SessionEndHooks hooks)
    : applicationId_(std::move(applicationId)), hooks_(std::move(hooks)), cancellable_(adopt(g_cancellable_new())) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), onBus, this);
}

SessionEnd::~SessionEnd() {
    g_cancellable_cancel(cancellable_.get());
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void SessionEnd::onBus(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        if (!cancelled(error)) g_debug("no session bus: %s", error->message);
        g_error_free(error);
        return;
    }
    auto* session = static_cast<SessionEnd*>(self);
    session->bus_ = adopt(bus);
    // The startup id the session manager gave a program it started itself.
    const gchar* startupId = g_getenv("DESKTOP_AUTOSTART_ID");
    // Never started for us: a bus without a session manager has none.
    g_dbus_connection_call(bus, managerName, managerPath, managerInterface, "RegisterClient",
                           g_variant_new("(ss)", session->applicationId_.c_str(), startupId ? startupId : ""),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs,
                           session->cancellable_.get(), onRegistered, self);
}

void SessionEnd::onRegistered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Most desktops without one: nothing to take part in.
        if (!cancelled(error)) g_debug("no session manager: %s", error->message);
        g_error_free(error);
        return;
    }
    auto* session = static_cast<SessionEnd*>(self);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session->clientPath_ = path;
    g_variant_unref(reply);
    session->subscription_ = g_dbus_connection_signal_subscribe(session->bus_.get(), managerName, clientInterface,
                                                                nullptr, session->clientPath_.c_str(), nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, onSignal, self, nullptr);
}

void SessionEnd::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                          gpointer self) {
    auto* session = static_cast<SessionEnd*>(self);
    const std::string name = signal;
    if (name == "QueryEndSession") {
        session->queryEndSession();
    } else if (name == "EndSession") {
        // Decided: whatever the user answered the session manager, it ends.
        session->respond(true, {}, [session] { session->hooks_.closeAll(); });
    } else if (name == "CancelEndSession") {
        session->uninhibit();
    } else if (name == "Stop") {
        session->hooks_.closeAll();
    }
}

void SessionEnd::queryEndSession() {
    if (querying_) return;  // the answer on its way answers this one too
    querying_ = true;
    hooks_.queryUnsaved([this](bool unsaved) {
        querying_ = false;
        if (!unsaved) {
            uninhibit();
            respond(true, {});
            return;
        }
        // Held first, then refused: the session manager lists the reason
        // with the programs that keep the session, and the windows ask.
        inhibit();
        respond(false, texts::sessionEndHeld);
        hooks_.askToClose();
    });
}

void SessionEnd::respond(bool ok, const std::string& reason, std::function<void()> then) {
    if (!bus_ || clientPath_.empty()) {
        if (then) then();
        return;
    }
    auto* after = new std::function<void()>(std::move(then));
    g_dbus_connection_call(
        bus_.get(), managerName, clientPath_.c_str(), clientInterface, "EndSessionResponse",
        g_variant_new("(bs)", ok, reason.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
                g_variant_unref(reply);
            else {
                g_debug("the session manager did not take the answer: %s", error->message);
                g_error_free(error);
            }
            if (*next) (*next)();
        },
        after);
}

void SessionEnd::inhibit() {
    if (inhibitCookie_ || inhibiting_) return;
    inhibiting_ = true;
    g_dbus_connection_call(bus_.get(), managerName, managerPath, managerInterface, "Inhibit",
                           g_variant_new("(susu)", applicationId_.c_str(), 0U, texts::sessionEndHeld, inhibitLogout),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, cancellable_.get(),
                           onInhibited, this);
}

void SessionEnd::onInhibited(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        const bool gone = cancelled(error);
        if (!gone) g_debug("the session's end not held: %s", error->message);
        g_error_free(error);
        if (!gone) static_cast<SessionEnd*>(self)->inhibiting_ = false;
        return;
    }
    auto* session = static_cast<SessionEnd*>(self);
    const bool wanted = session->inhibiting_;
    session->inhibiting_ = false;
    g_variant_get(reply, "(u)", &session->inhibitCookie_);
    g_variant_unref(reply);
    if (!wanted) session->uninhibit();  // let go meanwhile
}

void SessionEnd::uninhibit() {
    if (inhibiting_) {
        inhibiting_ = false;  // the cookie, once it comes, is handed back at once
        return;
    }
    if (!inhibitCookie_) return;
    g_dbus_connection_call(bus_.get(), managerName, managerPath, managerInterface, "Uninhibit",
                           g_variant_new("(u)", std::exchange(inhibitCookie_, 0U)), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
