#include "gtk_desktop.h"

#include <gio/gio.h>

#include "gobject_handles.h"

namespace shell::gtk {

bool openOutside(const std::string& uri) {
    // Straight to the desktop's handler for the scheme; no command line is built.
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        const GErrorPtr error(raw);
        g_debug("cannot open %s: %s", uri.c_str(), error ? error->message : "unknown error");
        return false;
    }
    return true;
}

}  // namespace shell::gtk
