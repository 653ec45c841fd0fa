#include "gtk_message_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "menu_access_keys.h"
#include "question_layout.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

GtkMessageType messageType(DialogKind kind) {
    switch (kind) {
        case DialogKind::Question: return GTK_MESSAGE_QUESTION;
        case DialogKind::Warning: return GTK_MESSAGE_WARNING;
        case DialogKind::Failure: return GTK_MESSAGE_ERROR;
        case DialogKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

// Information, warning and error boxes carry their icon; a question asks without one.
const char* iconName(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning: return "dialog-warning";
        case DialogKind::Failure: return "dialog-error";
        case DialogKind::Question: return nullptr;
        case DialogKind::Info: break;
    }
    return "dialog-information";
}

// The answer a response of the dialog stands for.
DialogChoice answerOf(const DialogOptions& options, gint response) {
    if (options.buttons.empty()) return {std::nullopt, {"Ok", {}}};
    if (response >= 0 && response < static_cast<gint>(options.buttons.size())) {
        const auto button = static_cast<std::size_t>(response);
        return {button, {options.buttons[button], {}}};
    }
    // Closed with Escape or the window frame: the cancel button's answer.
    const auto cancel = std::find(options.buttons.begin(), options.buttons.end(), options.cancelButton);
    const std::optional<std::size_t> button =
        cancel == options.buttons.end()
            ? std::nullopt
            : std::optional<std::size_t>(static_cast<std::size_t>(cancel - options.buttons.begin()));
    return {button, {options.cancelButton, {}}};
}

// A message longer than a question shows at once scrolls in a box of
// that height, so the question never outgrows the screen and its buttons
// stay in reach; the whole of it can be read by scrolling.
void addScrolledMessage(GtkWidget* dialog, const std::string& message) {
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // About as wide as the box's own message text.
    gtk_label_set_max_width_chars(GTK_LABEL(label), static_cast<gint>(questions::lineWidth) * 2 / 3);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0F);

    PangoFontMetrics* metrics = pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
    const gint lineHeight =
        (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    gint height = lineHeight * static_cast<gint>(questions::shownLines);
    // Never more than half the screen's work area, whatever the font.
    if (GdkDisplay* display = gtk_widget_get_display(dialog)) {
        if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                           : gdk_display_get_monitor(display, 0)) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            height = std::min(height, area.height / 2);
        }
    }

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), height);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), height);
    gtk_container_add(GTK_CONTAINER(scrolled), label);
    gtk_widget_show_all(scrolled);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
}

// A question asks its title in bold, with the message as its details; an
// information box says only its message.
void setTexts(GtkWidget* dialog, const DialogOptions& options) {
    const bool asks = options.kind != DialogKind::Info && !options.title.empty();
    const std::string& text = asks ? options.title : options.message;
    const std::string& details = asks ? options.message : std::string();
    if (!asks && !questions::cutMessage(text).rest.empty()) {
        addScrolledMessage(dialog, text);
        return;
    }
    g_object_set(dialog, "text", text.c_str(), nullptr);
    if (details.empty()) return;
    if (questions::cutMessage(details).rest.empty()) {
        g_object_set(dialog, "secondary-text", details.c_str(), nullptr);
    } else {
        addScrolledMessage(dialog, details);
    }
}

// For a moment after it shows, a question takes no answer: its buttons do
// not take clicks and its keys (Enter, Space, Escape) go nowhere, so a
// click or a key meant for the page, on its way as the question came,
// cannot answer it. The moment is counted from when it is mapped.
struct InputDelay {
    std::vector<GtkWidget*> buttons;  // the dialog's own children, gone with it
    GtkWidget* defaultButton = nullptr;
    SourceId timer;
    bool blocked = true;
};

gboolean swallowKey(GtkWidget*, GdkEventKey*, gpointer data) { return static_cast<InputDelay*>(data)->blocked; }

void startDelay(GtkWidget*, gpointer data) {
    auto* delay = static_cast<InputDelay*>(data);
    if (!delay->blocked || delay->timer) return;
    delay->timer = SourceId(g_timeout_add(
        static_cast<guint>(questions::inputDelay.count()),
        [](gpointer p) -> gboolean {
            auto* d = static_cast<InputDelay*>(p);
            d->timer.release();
            d->blocked = false;
            for (GtkWidget* button : d->buttons) gtk_widget_set_sensitive(button, TRUE);
            // The focus the buttons could not take goes to the default now.
            if (d->defaultButton) gtk_widget_grab_focus(d->defaultButton);
            return G_SOURCE_REMOVE;
        },
        delay));
}

void delayInput(GtkWidget* dialog, std::vector<GtkWidget*> buttons, GtkWidget* defaultButton) {
    auto* delay = new InputDelay{std::move(buttons), defaultButton, {}, true};
    for (GtkWidget* button : delay->buttons) gtk_widget_set_sensitive(button, FALSE);
    g_object_set_data_full(G_OBJECT(dialog), "brikolt-input-delay", delay,
                           [](gpointer p) { delete static_cast<InputDelay*>(p); });
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(swallowKey), delay);
    g_signal_connect(dialog, "map", G_CALLBACK(startDelay), delay);
}

// The default button stands out; "Odejít" drops what the page holds, so it warns instead.
void markButton(GtkWidget* button, const DialogOptions& options, const std::string& label) {
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    if (label == options.defaultButton) gtk_style_context_add_class(style, GTK_STYLE_CLASS_SUGGESTED_ACTION);
    if (label == texts::leavePage) gtk_style_context_add_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
}

// The host of the page the question's agreeing button opens, below the
// message however long that is.
void addOpensPageLine(GtkWidget* dialog, const DialogOptions& options) {
    const std::string line = questions::opensPageLine(options);
    if (line.empty()) return;
    GtkWidget* label = gtk_label_new(line.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_show(label);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), label, FALSE, FALSE, 0);
}

struct PendingAnswer {
    DialogOptions options;
    std::function<void(const DialogChoice&)> answered;
};

void onAnswer(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    const DialogChoice answer = answerOf(pending->options, response);
    std::function<void(const DialogChoice&)> answered = std::move(pending->answered);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
    if (answered) answered(answer);
}

}  // namespace

GtkWidget* newMessageDialog(GtkWindow* owner, const DialogOptions& options, GtkWidget* field) {
    // Closing the window takes an open box with it, so the run can end. A box
    // of a window stays with that window, not above other programs.
    const auto flags = owner ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags(0);
    GtkWidget* dialog = gtk_message_dialog_new(owner, flags, messageType(options.kind), GTK_BUTTONS_NONE, nullptr);
    setTexts(dialog, options);
    addOpensPageLine(dialog, options);
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    if (!owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

    if (field) {
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_box_pack_start(GTK_BOX(area), field, FALSE, FALSE, 0);
        gtk_widget_show(field);
        if (GTK_IS_ENTRY(field)) gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
        gtk_widget_grab_focus(field);
    }

    if (const char* icon = iconName(options.kind)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        gtk_widget_show(image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Without labels the box is a plain acknowledgement answered "Ok". Each
    // button answers with its place in the options; the default sits on the
    // right, where GNOME puts it, in every question.
    if (options.buttons.empty()) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", 0);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        return dialog;
    }
    std::vector<GtkWidget*> buttons;
    GtkWidget* defaultButton = nullptr;
    const std::vector<std::size_t> order = questions::buttonOrder(options);
    // Each button answers to Alt and a letter of its own, as a menu's entries do.
    const std::vector<std::optional<std::size_t>> keys = menuAccessKeys(options.buttons);
    for (const std::size_t i : order) {
        const std::string label = markAccessKey(options.buttons[i], keys[i], '_');
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), static_cast<gint>(i));
        markButton(button, options, options.buttons[i]);
        buttons.push_back(button);
    }
    const auto position = std::find(options.buttons.begin(), options.buttons.end(), options.defaultButton);
    const gint defaultResponse =
        position == options.buttons.end() ? 0 : static_cast<gint>(position - options.buttons.begin());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), defaultResponse);
    defaultButton = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), defaultResponse);
    delayInput(dialog, std::move(buttons), field ? field : defaultButton);

    return dialog;
}

DialogChoice runMessageDialog(GtkWindow* owner, const DialogOptions& options) {
    return runMessageDialog(newMessageDialog(owner, options), options);
}

DialogChoice runMessageDialog(GtkWidget* dialog, const DialogOptions& options) {
    // Our own reference keeps the widget valid if its owner destroyed it meanwhile.
    g_object_ref(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return answerOf(options, response);
}

GtkWidget* showMessageDialog(GtkWindow* owner, const DialogOptions& options,
                             std::function<void(const DialogChoice&)> answered) {
    GtkWidget* dialog = newMessageDialog(owner, options);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(onAnswer), new PendingAnswer{options, std::move(answered)},
        [](gpointer p, GClosure*) { delete static_cast<PendingAnswer*>(p); }, GConnectFlags{});
    gtk_widget_show(dialog);
    return dialog;
}

}  // namespace shell::gtk
