#include "gtk_message_dialog.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// A question asks its title in bold, with the message as its details; an
// information box says only its message.
void setTexts(GtkWidget* dialog, const DialogOptions& options) {
    const bool asks = options.kind != DialogKind::Info && !options.title.empty();
    g_object_set(dialog, "text", (asks ? options.title : options.message).c_str(), nullptr);
    if (asks && !options.message.empty()) g_object_set(dialog, "secondary-text", options.message.c_str(), nullptr);
}

// The default button stands out; "Odejít" drops what the page holds, so it warns instead.
void markButton(GtkWidget* button, const DialogOptions& options, const std::string& label) {
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    if (label == options.defaultButton) gtk_style_context_add_class(style, GTK_STYLE_CLASS_SUGGESTED_ACTION);
    if (label == texts::leavePage) gtk_style_context_add_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
}

GtkWidget* newMessageDialog(GtkWindow* owner, const DialogOptions& options) {
    // Closing the window takes an open box with it, so the run can end. A box
    // of a window stays with that window, not above other programs.
    const auto flags = owner ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags(0);
    GtkWidget* dialog = gtk_message_dialog_new(owner, flags, messageType(options.kind), GTK_BUTTONS_NONE, nullptr);
    setTexts(dialog, options);
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    if (!owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

    if (const char* icon = iconName(options.kind)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        gtk_widget_show(image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Without labels the box is a plain acknowledgement answered "Ok". The
    // buttons keep their listed order: our own questions list the safe
    // default last, on the right, where GNOME puts it; the update question
    // keeps the order it comes with.
    const std::vector<std::string> labels = options.buttons.empty() ? std::vector<std::string>{"OK"} : options.buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i));
        markButton(button, options, labels[i]);
    }
    const auto position = std::find(labels.begin(), labels.end(), options.defaultButton);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    position == labels.end() ? 0 : static_cast<gint>(position - labels.begin()));

    return dialog;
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

DialogChoice runMessageDialog(GtkWindow* owner, const DialogOptions& options) {
    GtkWidget* dialog = newMessageDialog(owner, options);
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
