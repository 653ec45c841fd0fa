#include "gtk_script_dialogs.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "gtk_message_dialog.h"
#include "gtk_own_scripts.h"
#include "script_dialog.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

// WebKit's script-dialog names no frame. So each frame announces its dialog
// just before it asks: the page's own alert, confirm and prompt, wrapped,
// send an event with what they ask, and our script in a world of its own,
// out of the page's reach, hears it there and tells the frame's origin, the
// top page's (when the frame may read it: the same origin) and whether the
// user has just acted in the frame. The page can leave the announcement out
// or make more of its own, never one of another frame's origin: a dialog
// that matches none is an unknown site's, which script_dialog.h refuses.
constexpr const char* announceScript = R"((() => {
  const self = window, apply = Reflect.apply, dispatch = EventTarget.prototype.dispatchEvent;
  const Announcement = CustomEvent, stringify = JSON.stringify, text = String;
  const optional = (value) => (value === undefined ? "" : text(value));
  const wrap = (kind, convert) => {
    const original = self[kind];
    if (typeof original !== "function") return;
    self[kind] = function (...args) {
      const values = convert(args);
      apply(dispatch, self, [new Announcement("brikolt-dialog", { detail: stringify([kind, ...values]) })]);
      return apply(original, self, values);
    };
  };
  wrap("alert", (args) => [args.length ? text(args[0]) : ""]);
  wrap("confirm", (args) => [optional(args[0])]);
  wrap("prompt", (args) => [optional(args[0]), optional(args[1])]);
})();
)";

constexpr const char* announcementHandler = "dialog";

constexpr const char* relayScript = R"((() => {
  const handler = window.webkit.messageHandlers.dialog;
  window.addEventListener("brikolt-dialog", (event) => {
    if (event.target !== window || typeof event.detail !== "string") return;
    let asked;
    try { asked = JSON.parse(event.detail); } catch (e) { return; }
    if (!Array.isArray(asked)) return;
    let top = "";
    try { top = window.top.origin; } catch (e) {}
    const activation = navigator.userActivation;
    handler.postMessage({ kind: String(asked[0]), message: String(asked[1] ?? ""), initial: String(asked[2] ?? ""),
                          origin: self.origin, top, gesture: !!activation && activation.isActive }).catch(() => {});
  }, true);
})();
)";

struct Announcement {
    std::string kind, message, initial;
    std::string origin, top;
    bool gesture = false;
};

std::string property(JSCValue* object, const char* name) {
    const GObjectPtr<JSCValue> value = adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return {};
    const GCharPtr text(jsc_value_to_string(value.get()));
    return text ? text.get() : "";
}

// The announcements of a content manager's pages not yet matched with a
// dialog. The pages of every view that shares it announce here; a page's
// announcement reaches us before its dialog, which waits for it.
class Announcements {
public:
    // The content manager's own, made with its first view.
    static Announcements& of(WebKitUserContentManager* content) {
        constexpr const char* key = "brikolt-dialog-announcements";
        if (auto* held = static_cast<Announcements*>(g_object_get_data(G_OBJECT(content), key))) return *held;
        auto* made = new Announcements;
        g_object_set_data_full(G_OBJECT(content), key, made, [](gpointer p) { delete static_cast<Announcements*>(p); });
        made->listen(content);
        return *made;
    }

    // The latest announcement of this dialog; every one before goes with it,
    // and so do all when none matches: none may name a later dialog.
    std::optional<Announcement> take(const char* kind, const std::string& message, const std::string& initial) {
        std::optional<Announcement> found;
        for (auto at = pending_.rbegin(); at != pending_.rend(); ++at) {
            if (at->kind == kind && at->message == message && at->initial == initial) {
                found = std::move(*at);
                break;
            }
        }
        pending_.clear();
        return found;
    }

private:
    // A page that announces without asking keeps no more than these.
    static constexpr std::size_t kept = 16;

    void listen(WebKitUserContentManager* content) {
        const UserScriptPtr announce(webkit_user_script_new(announceScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                            nullptr));
        webkit_user_content_manager_add_script(content, announce.get());
        const UserScriptPtr relay(webkit_user_script_new_for_world(relayScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                   shellWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, relay.get());
        g_signal_connect(content, "script-message-with-reply-received::dialog", G_CALLBACK(onAnnouncement), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, announcementHandler,
                                                                               shellWorld);
    }

    static gboolean onAnnouncement(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
        auto* announcements = static_cast<Announcements*>(self);
        if (jsc_value_is_object(value)) {
            const GObjectPtr<JSCValue> gesture = adopt(jsc_value_object_get_property(value, "gesture"));
            announcements->pending_.push_back(
                {property(value, "kind"), property(value, "message"), property(value, "initial"),
                 property(value, "origin"), property(value, "top"),
                 gesture && jsc_value_is_boolean(gesture.get()) && jsc_value_to_boolean(gesture.get())});
            if (announcements->pending_.size() > kept) announcements->pending_.pop_front();
        }
        const GObjectPtr<JSCValue> nothing = adopt(jsc_value_new_null(jsc_value_get_context(value)));
        webkit_script_message_reply_return_value(reply, nothing.get());
        return TRUE;
    }

    std::deque<Announcement> pending_;
};

ScriptDialogKind kindOf(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::Prompt;
        default: break;
    }
    return ScriptDialogKind::Alert;
}

// As the announcement names it.
const char* kindName(ScriptDialogKind kind) {
    switch (kind) {
        case ScriptDialogKind::Confirm: return "confirm";
        case ScriptDialogKind::Prompt: return "prompt";
        case ScriptDialogKind::Alert: break;
    }
    return "alert";
}

}  // namespace

void ScriptDialogs::attach() {
    Announcements::of(webkit_web_view_get_user_content_manager(widgets_.web));
    handlers_.connect(widgets_.web, "script-dialog", G_CALLBACK(onScriptDialog), this);
}

// A dialog refused goes unanswered: alert returns, confirm answers false,
// prompt null. One shown is modal to the window and runs its own loop; the
// window, closed meanwhile, ends it first (gtk_nested_loops.h).
gboolean ScriptDialogs::onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer self) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* dialogs = static_cast<ScriptDialogs*>(self);
    const char* rawMessage = webkit_script_dialog_get_message(dialog);
    const std::string message = rawMessage ? rawMessage : "";
    const char* rawInitial =
        type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    const std::string initial = rawInitial ? rawInitial : "";

    const std::optional<Announcement> asker = Announcements::of(webkit_web_view_get_user_content_manager(webView))
                                                  .take(kindName(kindOf(type)), message, initial);
    const ScriptDialogDecision decision = decideScriptDialog({
        .frameOrigin = asker ? asker->origin : std::string_view(),
        .topOrigin = asker ? asker->top : std::string_view(),
        .userGesture = asker && asker->gesture,
    });
    if (!decision.show || !dialogs->widgets_.window) return TRUE;
    if (dialogs->showWindow_) dialogs->showWindow_();

    const DialogOptions options = texts::scriptDialog(kindOf(type), decision.host, message);
    GtkWidget* field = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        field = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(field), initial.c_str());
        atk_object_set_name(gtk_widget_get_accessible(field), message.c_str());
    }
    GtkWidget* box = newMessageDialog(dialogs->widgets_.owner(), options, field);
    // A screen reader names the box after the site and reads the page's message.
    AtkObject* accessible = gtk_widget_get_accessible(box);
    atk_object_set_name(accessible, options.title.c_str());
    atk_object_set_description(accessible, message.c_str());

    // What the field holds as the prompt is answered, before it goes.
    struct Typed {
        GtkWidget* field;
        std::string text;
    } typed{field, initial};
    if (field) {
        g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer data) {
                             auto* at = static_cast<Typed*>(data);
                             at->text = gtk_entry_get_text(GTK_ENTRY(at->field));
                         }),
                         &typed);
    }
    DialogChoice choice;
    {
        const NestedLoops::Scope inLoop(dialogs->loops_);
        choice = runMessageDialog(box, options);
    }
    // "OK" is the first of the buttons.
    const bool ok = agreed(choice);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok) webkit_script_dialog_prompt_set_text(dialog, typed.text.c_str());
    return TRUE;
}

}  // namespace shell::gtk
