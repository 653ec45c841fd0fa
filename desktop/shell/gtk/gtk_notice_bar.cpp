#include "gtk_notice_bar.h"

#include <utility>

#include "shell_texts.h"

namespace shell::gtk {

// GTK names a bar after its type, in English, and its "×" not at all.
void nameBar(GtkWidget* bar, const char* name) {
    atk_object_set_name(gtk_widget_get_accessible(bar), name);
    // The "×" sits beside the action area, as an internal child of their box.
    GtkWidget* box = gtk_widget_get_parent(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
    if (!GTK_IS_CONTAINER(box)) return;
    gtk_container_forall(
        GTK_CONTAINER(box),
        +[](GtkWidget* child, gpointer) {
            if (GTK_IS_BUTTON(child)) atk_object_set_name(gtk_widget_get_accessible(child), texts::closeBarButtonName);
        },
        nullptr);
}

NoticeBar::NoticeBar(const char* name, bool closable) {
    bar_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), closable);
    nameBar(bar_, name);
    label_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
    g_signal_connect(bar_, "response", G_CALLBACK(onResponse), this);
    // Stays out of the window's first show_all; show() shows it.
    gtk_widget_set_no_show_all(bar_, TRUE);
}

void NoticeBar::show(const std::string& text, std::vector<NoticeAction> actions, GtkMessageType type) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), type);
    // Responses 1, 2, … are the actions in their order.
    while (buttons_.size() < actions.size())
        buttons_.push_back(gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "", static_cast<gint>(buttons_.size() + 1)));
    for (std::size_t i = 0; i < actions.size(); ++i)
        gtk_button_set_label(GTK_BUTTON(buttons_[i]), actions[i].label.c_str());
    actions_ = std::move(actions);
    // While this flag is set, show_all on the bar itself does nothing, so it is lifted for the one
    // call.
    gtk_widget_set_no_show_all(bar_, FALSE);
    gtk_widget_show_all(bar_);
    // show_all also revealed spare buttons: after a message with three actions, one with a single
    // action hides the second and third again.
    for (std::size_t i = actions_.size(); i < buttons_.size(); ++i) gtk_widget_hide(buttons_[i]);
    gtk_widget_set_no_show_all(bar_, TRUE);
}

void NoticeBar::hide() {
    gtk_widget_hide(bar_);
    actions_.clear();
}

void NoticeBar::onResponse(GtkInfoBar*, gint response, gpointer self) {
    auto* notice = static_cast<NoticeBar*>(self);
    if (response >= 1 && static_cast<std::size_t>(response) <= notice->actions_.size()) {
        // The action may show the bar anew or hide it.
        const std::function<void()> run = notice->actions_[static_cast<std::size_t>(response) - 1].run;
        if (run) run();
        return;
    }
    // The close button's response is negative, so it falls through to here.
    notice->hide();
}

}  // namespace shell::gtk
