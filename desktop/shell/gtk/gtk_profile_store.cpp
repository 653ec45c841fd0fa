// The web view's store: the login and cached pages are kept in the user's
// profile and cache folders, but only in folders that are the user's alone.
// A folder that cannot be made so (owned by someone else) is not used at
// all: the run gets a store that is not kept, and says so.

#include "gobject_handles.h"
#include "gtk_parts.h"
#include "private_directory.h"

namespace shell::gtk {

ProfileStore openProfileStore(const std::string& dataDir, const std::string& cacheDir) {
    ProfileStore store;
    for (const std::string& dir : {dataDir, cacheDir}) {
        if (Error err = ensurePrivateDirectory(dir); !err.empty() && store.problem.empty()) store.problem = err;
    }
    if (!store.problem.empty()) {
        store.manager = adopt(webkit_website_data_manager_new_ephemeral());
        return store;
    }
    store.manager = adopt(webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                          "base-cache-directory", cacheDir.c_str(), nullptr));
    // Without this the cookie jar stays in memory and every start means a new login.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(store.manager.get()),
                                                 (dataDir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return store;
}

GtkWidget* newStoreNotice() {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(bar), "Profil");
    GtkWidget* label = gtk_label_new("Složky profilu nepatří jen vám: přihlášení se po zavření okna neuloží.");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_hide), nullptr);
    return bar;
}

}  // namespace shell::gtk
