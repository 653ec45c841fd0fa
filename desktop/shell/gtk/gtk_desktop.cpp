#include "gtk_desktop.h"

#include <gio/gio.h>

#include "gobject_handles.h"

namespace shell::gtk {

bool openOutside(const std::string& uri, AddressOf whose) {
    if (!desktopMayOpen(uri, whose)) {
        g_debug("not handed to the desktop: %s", uri.c_str());
        return false;
    }
    // Straight to the desktop's handler for the scheme; no command line is built.
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        const GErrorPtr error(raw);
        g_debug("cannot open %s: %s", uri.c_str(), error ? error->message : "unknown error");
        return false;
    }
    return true;
}

// A local file is no address a page may hand over; this one is ours.
bool openLocalFile(const std::string& path) {
    GError* raw = nullptr;
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    const GErrorPtr error(raw);
    if (!uri) {
        g_debug("cannot open %s: %s", path.c_str(), error ? error->message : "not an absolute path");
        return false;
    }
    return openOutside(uri.get(), AddressOf::Program);
}

}  // namespace shell::gtk
