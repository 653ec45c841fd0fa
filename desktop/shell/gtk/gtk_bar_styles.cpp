// Recent themes draw every kind of message bar in one beige; news, a warning
// and a failure should be told apart at a glance. Our own colours suit a
// light theme only: a dark one keeps its light text and tints its own
// background by the kind, and a high-contrast one keeps its colours
// untouched, with a frame to tell the bar from the page. In both, the menu
// bar keeps the theme's background, not the window's light one.

#include "gtk_bar_styles.h"

#include <cstdlib>
#include <string_view>

#include "gobject_handles.h"

namespace shell::gtk {
namespace {

// The bar's own labels take the text colour too: a theme may colour them
// directly, and what is set on a widget itself beats what it inherits. The
// buttons' labels keep the theme's, on the theme's buttons.
constexpr const char* lightStyles =
    "infobar.info > revealer > box, infobar.question > revealer > box"
    " { background-color: #dde9f8; color: #0d2846; }\n"
    "infobar.info > revealer > box > box > label, infobar.question > revealer > box > box > label"
    " { color: #0d2846; }\n"
    "infobar.warning > revealer > box { background-color: #fcebc0; color: #4a3400; }\n"
    "infobar.warning > revealer > box > box > label { color: #4a3400; }\n"
    "infobar.error > revealer > box { background-color: #f8d7d7; color: #5c0a0a; }\n"
    "infobar.error > revealer > box > box > label { color: #5c0a0a; }\n";

constexpr const char* darkStyles =
    "infobar.info > revealer > box, infobar.question > revealer > box"
    " { background-color: mix(@theme_bg_color, @theme_selected_bg_color, 0.35); }\n"
    "infobar.warning > revealer > box { background-color: mix(@theme_bg_color, @warning_color, 0.3); }\n"
    "infobar.error > revealer > box { background-color: mix(@theme_bg_color, @error_color, 0.35); }\n"
    "infobar > revealer > box, infobar > revealer > box > box > label { color: @theme_fg_color; }\n"
    // The window's own light background would show through the menu bar, under light text.
    "menubar { background-color: @theme_bg_color; }\n";

constexpr const char* highContrastStyles =
    "infobar > revealer > box { background-color: @theme_bg_color; color: @theme_fg_color;"
    " border: 2px solid @theme_fg_color; }\n"
    "infobar > revealer > box > box > label { color: @theme_fg_color; }\n"
    "menubar { background-color: @theme_bg_color; }\n";

bool highContrast(GdkScreen* screen) {
    // GTK_THEME wins over the setting, which then still names the other theme.
    std::string_view name;
    GCharPtr setting;
    if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) {
        name = forced;
    } else if (GtkSettings* settings = gtk_settings_get_for_screen(screen)) {
        gchar* value = nullptr;
        g_object_get(settings, "gtk-theme-name", &value, nullptr);
        setting.reset(value);
        if (value) name = value;
    }
    return name.starts_with("HighContrast");
}

bool darkTheme(GdkScreen* screen) {
    const GObjectPtr<GtkStyleContext> style = adopt(gtk_style_context_new());
    gtk_style_context_set_screen(style.get(), screen);
    GdkRGBA background{};
    if (!gtk_style_context_lookup_color(style.get(), "theme_bg_color", &background)) return false;
    return 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.5;
}

}  // namespace

void addBarStyles(GdkScreen* screen) {
    if (!screen) return;
    const char* styles = highContrast(screen) ? highContrastStyles : darkTheme(screen) ? darkStyles : lightStyles;
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), styles, -1, nullptr);
    // The screen keeps the provider; a theme's own rules for the bars give way to these.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace shell::gtk
