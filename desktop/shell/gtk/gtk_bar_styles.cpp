// Recent themes draw every kind of message bar in one beige; news, a warning
// and a failure should be told apart at a glance.

#include "gtk_bar_styles.h"

#include "gobject_handles.h"

namespace shell::gtk {
namespace {

constexpr const char* barStyles =
    "infobar.info > revealer > box, infobar.question > revealer > box"
    " { background-color: #dde9f8; color: #0d2846; }\n"
    "infobar.warning > revealer > box { background-color: #fcebc0; color: #4a3400; }\n"
    "infobar.error > revealer > box { background-color: #f8d7d7; color: #5c0a0a; }\n";

}  // namespace

void addBarStyles(GdkScreen* screen) {
    if (!screen) return;
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), barStyles, -1, nullptr);
    // The screen keeps the provider; a theme's own rules for the bars give way to these.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace shell::gtk
