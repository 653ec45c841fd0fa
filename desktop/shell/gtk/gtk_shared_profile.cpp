// Where starts on one profile meet: a name on the session bus derived from
// the profile folder, owned by the process that holds the profile. A later
// start asks that process to open its window and waits for the answer, which
// comes when the window has closed.

#include <utility>

#include "gobject_handles.h"
#include "gtk_parts.h"

namespace shell::gtk {
namespace {

constexpr const char* objectPath = "/cz/divuz/Brikolt/Profile";
constexpr const char* interfaceName = "cz.divuz.Brikolt.Profile";
constexpr const char* endingError = "cz.divuz.Brikolt.Profile.Error.Ending";
constexpr const char* failedError = "cz.divuz.Brikolt.Profile.Error.Failed";

constexpr const char* introspection = R"(<node>
  <interface name="cz.divuz.Brikolt.Profile">
    <method name="Open"><arg type="s" name="hand_over" direction="in"/></method>
  </interface>
</node>)";

// The replies of org.freedesktop.DBus.RequestName.
constexpr guint32 primaryOwner = 1;
constexpr guint32 alreadyOwner = 4;
constexpr guint32 doNotQueue = 4;

// Same profile folder, same name; one user's bus, so no one else's profile.
std::string busName(const std::filesystem::path& profileDir) {
    const GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, profileDir.c_str(), -1));
    return std::string(interfaceName) + ".p" + std::string(digest.get()).substr(0, 32);
}

}  // namespace

SharedProfile::~SharedProfile() { leave(); }

SharedProfile::Role SharedProfile::join(const std::filesystem::path& profileDir) {
    if (!bus_) {
        GError* raw = nullptr;
        const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        if (address) {
            bus_ = adopt(g_dbus_connection_new_for_address_sync(
                address.get(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &raw));
        }
        const GErrorPtr error(raw);
        if (!bus_) {
            g_debug("no session bus: %s", error ? error->message : "unknown error");
            return Role::Alone;
        }
        name_ = busName(profileDir);
    }

    // Ready for calls before the name can bring any.
    if (!registration_) {
        const GDBusNodeInfo* node = interfaceInfo();
        static const GDBusInterfaceVTable vtable{onMethodCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_.get(), objectPath, node->interfaces[0], &vtable, this,
                                                          nullptr, nullptr);
    }
    GError* raw = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name_.c_str(), doNotQueue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    const GErrorPtr error(raw);
    if (!reply) {
        g_debug("cannot ask for %s: %s", name_.c_str(), error ? error->message : "unknown error");
        unregister();
        return Role::Alone;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == primaryOwner || result == alreadyOwner) {
        owner_ = true;
        return Role::First;
    }
    unregister();
    return Role::Later;
}

SharedProfile::Forwarded SharedProfile::forward(const std::string& handOver) {
    GError* raw = nullptr;
    // No time limit: the answer comes when the user closes the window.
    GVariant* reply = g_dbus_connection_call_sync(bus_.get(), name_.c_str(), objectPath, interfaceName, "Open",
                                                  g_variant_new("(s)", handOver.c_str()), G_VARIANT_TYPE("()"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &raw);
    const GErrorPtr error(raw);
    if (reply) {
        g_variant_unref(reply);
        return {Outcome::Closed, {}};
    }
    const GCharPtr remote(
        error && g_dbus_error_is_remote_error(error.get()) ? g_dbus_error_get_remote_error(error.get()) : nullptr);
    const std::string kind = remote ? remote.get() : "";
    // The first process went away, or is on its way out: take its place.
    if (kind == endingError || kind == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        kind == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return {Outcome::Retry, {}};
    if (error) g_dbus_error_strip_remote_error(error.get());
    return {Outcome::Failed, error ? error->message : "unknown error"};
}

void SharedProfile::serve(OpenWindow open) {
    open_ = std::move(open);
    std::vector<GDBusMethodInvocation*> waiting;
    waiting.swap(waiting_);
    for (GDBusMethodInvocation* call : waiting) answer(call);
}

void SharedProfile::leave() {
    if (!bus_) return;
    if (owner_) {
        // New starts find no owner from here on; calls that reached us before
        // are turned away, and their senders take the name themselves.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        owner_ = false;
        open_ = nullptr;
        // The bus delivered them before its answer to the release; bounded,
        // for a source that is always ready would never let go.
        for (int round = 0; round < 100 && g_main_context_pending(nullptr); ++round)
            g_main_context_iteration(nullptr, FALSE);
        for (GDBusMethodInvocation* call : std::exchange(waiting_, {}))
            g_dbus_method_invocation_return_dbus_error(call, endingError, "the window's process is ending");
    }
    unregister();
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void SharedProfile::unregister() {
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    registration_ = 0;
}

void SharedProfile::answer(GDBusMethodInvocation* call) {
    if (!open_ || !owner_) {
        if (owner_)
            waiting_.push_back(call);
        else
            g_dbus_method_invocation_return_dbus_error(call, endingError, "the window's process is ending");
        return;
    }
    const gchar* handOver = nullptr;
    g_variant_get(g_dbus_method_invocation_get_parameters(call), "(&s)", &handOver);
    // The call is answered once, when the window has closed (or could not open).
    const Error err = open_(handOver ? handOver : "", [call] { g_dbus_method_invocation_return_value(call, nullptr); });
    if (!err.empty()) g_dbus_method_invocation_return_dbus_error(call, failedError, err.c_str());
}

const GDBusNodeInfo* SharedProfile::interfaceInfo() {
    if (!node_) node_.reset(g_dbus_node_info_new_for_xml(introspection, nullptr));
    return node_.get();
}

void SharedProfile::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant*, GDBusMethodInvocation* call, gpointer self) {
    if (g_strcmp0(method, "Open") != 0) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    static_cast<SharedProfile*>(self)->answer(call);
}

}  // namespace shell::gtk
