#include "gtk_parts.h"

namespace shell::gtk {
namespace {

constexpr gint actionResponse = 1;

}  // namespace

NoticeBar::NoticeBar() {
    bar_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
    label_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
    action_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "", actionResponse);
    g_signal_connect(bar_, "response", G_CALLBACK(onResponse), this);
    // Stays out of the window's first show_all; show() shows it.
    gtk_widget_set_no_show_all(bar_, TRUE);
}

void NoticeBar::show(const std::string& text, const std::string& actionLabel, std::function<void()> onAction) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_button_set_label(GTK_BUTTON(action_), actionLabel.c_str());
    onAction_ = std::move(onAction);
    gtk_widget_set_no_show_all(bar_, FALSE);
    gtk_widget_show_all(bar_);
    gtk_widget_set_visible(action_, !actionLabel.empty());
    gtk_widget_set_no_show_all(bar_, TRUE);
}

void NoticeBar::hide() {
    gtk_widget_hide(bar_);
    onAction_ = nullptr;
}

void NoticeBar::onResponse(GtkInfoBar*, gint response, gpointer self) {
    auto* notice = static_cast<NoticeBar*>(self);
    std::function<void()> action = response == actionResponse ? std::move(notice->onAction_) : nullptr;
    notice->hide();
    if (action) action();
}

}  // namespace shell::gtk
