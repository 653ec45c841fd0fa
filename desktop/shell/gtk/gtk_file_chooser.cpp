/*
 * Shows a native open dialog for a page's file request and answers the request from the user's
 * response. One heap record holds the request and the dialog from the moment it is shown until the
 * response handler deletes it, so the opener returns at once without waiting.
 */
#include "gtk_file_chooser.h"

#include <gtk/gtk.h>

#include <vector>

#include "gobject_handles.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

// What a dialog on show holds: the request stays until it is answered.
struct Choosing {
    GObjectPtr<WebKitFileChooserRequest> request;
    // Not a widget, so no window keeps it alive: this reference must last until the response.
    GObjectPtr<GtkFileChooserNative> dialog;
};

void onResponse(GtkNativeDialog*, gint response, gpointer data) {
    auto* choosing = static_cast<Choosing*>(data);
    WebKitFileChooserRequest* request = choosing->request.get();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(choosing->dialog.get());
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        std::vector<const gchar*> files;
        for (GSList* n = names; n; n = n->next) files.push_back(static_cast<const gchar*>(n->data));
        // WebKit reads the array up to a null: two files make three entries.
        files.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, files.data());
        // The array only borrows these strings, so they are freed after the call.
        g_slist_free_full(names, g_free);
    } else {
        // Closing the dialog lands here too, so the request is answered either way.
        webkit_file_chooser_request_cancel(request);
    }
    // Last, as `request` and `chooser` point to what this releases.
    delete choosing;
}

}  // namespace

void runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request) {
    const bool several = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // For a view in no window, GTK returns the topmost widget it has, hence the check.
    GtkWindow* owner = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    // No labels of ours for the buttons: GTK's own are in the user's language.
    auto* choosing = new Choosing{
        GObjectPtr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))),
        adopt(gtk_file_chooser_native_new(several ? texts::chooseFilesTitle : texts::chooseFileTitle, owner,
                                          GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr)),
    };
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(choosing->dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, several);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(choosing->dialog.get()), TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(chooser, filter);
    // Only the first earlier choice is preselected, even when there were several.
    if (const gchar* const* chosen = webkit_file_chooser_request_get_selected_files(request); chosen && chosen[0])
        gtk_file_chooser_select_filename(chooser, chosen[0]);
    g_signal_connect(choosing->dialog.get(), "response", G_CALLBACK(onResponse), choosing);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(choosing->dialog.get()));
}

}  // namespace shell::gtk
