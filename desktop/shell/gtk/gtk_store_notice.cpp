// The bar that tells a run on profile folders that are not the user's alone
// that it keeps nothing (see WebStore::open).

#include "gtk_store_notice.h"

#include "gtk_notice_bar.h"

namespace shell::gtk {

GtkWidget* newStoreNotice() {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    nameBar(bar, "Profil");
    GtkWidget* label = gtk_label_new("Složky profilu nepatří jen vám: přihlášení se po zavření okna neuloží.");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_hide), nullptr);
    return bar;
}

}  // namespace shell::gtk
