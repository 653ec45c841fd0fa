#pragma once

// A short message across the top of the page.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace shell::gtk {

// A button of a notice bar and what it does; the bar stays unless that hides it.
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

// Names a message bar for a screen reader, and its "×" when it has one.
void nameBar(GtkWidget* bar, const char* name);

// A short message across the top of the page, with buttons for what can be
// done about it and, when `closable`, a close button. The widget belongs to
// the container it is packed into.
class NoticeBar {
public:
    // `name` is what a screen reader calls the bar.
    explicit NoticeBar(const char* name, bool closable = true);
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    void show(const std::string& text, std::vector<NoticeAction> actions = {},
              GtkMessageType type = GTK_MESSAGE_WARNING);
    void hide();

private:
    static void onResponse(GtkInfoBar* bar, gint response, gpointer self);

    GtkWidget* bar_;
    GtkWidget* label_;
    std::vector<GtkWidget*> buttons_;
    std::vector<NoticeAction> actions_;
};

}  // namespace shell::gtk
