#include "gtk_application_id.h"

#include <glib.h>
#include <gtk/gtk.h>

namespace shell::gtk {

void setApplicationId(const std::string& id) {
    if (id.empty()) return;
    // Without an application object, GTK names the Wayland app id after the
    // program name, and the X11 window name too; the class stays the short
    // name that the desktop entry's StartupWMClass gives.
    g_set_prgname(id.c_str());
    const std::string::size_type dot = id.rfind('.');
    gdk_set_program_class(dot == std::string::npos ? id.c_str() : id.c_str() + dot + 1);
}

}  // namespace shell::gtk
