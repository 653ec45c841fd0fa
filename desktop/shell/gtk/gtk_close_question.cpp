#include "gtk_close_question.h"

#include <utility>

#include "close_round.h"
#include "gtk_message_dialog.h"
#include "gtk_own_scripts.h"
#include "leave_query.h"
#include "shell_texts.h"

namespace shell::gtk {

CloseQuestion::~CloseQuestion() {
    if (query_) g_cancellable_cancel(query_.get());
    if (unsavedQuery_) g_cancellable_cancel(unsavedQuery_.get());
    dropNotRespondingQuestion();
}

void CloseQuestion::attach(std::function<bool()> leftAlready) {
    leftAlready_ = std::move(leftAlready);
    handlers_.connect(widgets_.web, "script-dialog", G_CALLBACK(onScriptDialog), this);
    handlers_.connect(widgets_.web, "button-press-event", G_CALLBACK(onPress), this);
    handlers_.connect(widgets_.web, "key-press-event", G_CALLBACK(onPress), this);
}

// What counts as the user's activation of the page, as browsers count it:
// not a modifier on its own, Escape, or a shortcut of the window's (Alt+F4
// on its way to closing it).
gboolean CloseQuestion::onPress(GtkWidget*, GdkEvent* event, gpointer self) {
    if (event->type == GDK_KEY_PRESS) {
        const GdkEventKey& key = event->key;
        if (key.is_modifier || key.keyval == GDK_KEY_Escape || (key.state & GDK_MOD1_MASK)) return FALSE;
    } else if (event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    static_cast<CloseQuestion*>(self)->pageActed_ = true;
    return FALSE;
}

// The page is asked by our own script, in a world of its own: WebKit's own
// asking (try_close) gives up on a page that is slow to answer and closes
// the window with its work. A page answers whether its beforeunload
// listeners object, as browsers count it: only after the user has acted in
// it. Whatever the user's last action could still bring about ends here, so
// that what the page does while it is asked (open a window, send itself to
// another application) is not taken for the user's.
void CloseQuestion::ask(std::function<void(bool mayClose)> answered) {
    if (!widgets_.window) {
        if (answered) answered(true);
        return;
    }
    if (answered_) return;  // asked already; that answer decides
    answered_ = std::move(answered);
    startGrace();
    query_ = adopt(g_cancellable_new());
    userAction_.spend();
    webkit_web_view_evaluate_javascript(widgets_.web, leaveQueryScript, -1, shellWorld, nullptr, query_.get(),
                                        onLeaveAnswer, this);
}

void CloseQuestion::onLeaveAnswer(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer reply = finishScript(source, result);
    if (reply.cancelled) return;  // the record may be gone
    auto* question = static_cast<CloseQuestion*>(self);
    question->query_.reset();
    if (!question->answered_) return;
    // A page whose script failed has nothing to keep.
    JSCValue* value = reply.value.get();
    const bool objects = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (!objects || !question->pageActed_) {
        question->settle(true);
        return;
    }
    question->grace_.reset();
    question->dropNotRespondingQuestion();
    showMessageDialog(question->widgets_.owner(), question->leaveQuestion(),
                      [question](const DialogChoice& choice) { question->settle(agreed(choice)); });
}

// The same question as on closing, whose answer only says whether there is
// work to lose: the desktop session's end is held for it.
void CloseQuestion::queryUnsaved(std::function<void(bool unsaved)> answered) {
    if (!widgets_.window) {
        answered(false);
        return;
    }
    unsavedAsked_.push_back(std::move(answered));
    if (unsavedQuery_) return;  // the answer on its way answers this one too
    unsavedGrace_ = SourceId(g_timeout_add(
        static_cast<guint>(closeGrace.count()),
        [](gpointer self) {
            auto* question = static_cast<CloseQuestion*>(self);
            question->unsavedGrace_.release();
            question->settleUnsaved(true);
            return G_SOURCE_REMOVE;
        },
        this));
    unsavedQuery_ = adopt(g_cancellable_new());
    userAction_.spend();
    webkit_web_view_evaluate_javascript(widgets_.web, leaveQueryScript, -1, shellWorld, nullptr, unsavedQuery_.get(),
                                        onUnsavedAnswer, this);
}

void CloseQuestion::onUnsavedAnswer(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer reply = finishScript(source, result);
    if (reply.cancelled) return;  // the record may be gone
    JSCValue* value = reply.value.get();
    auto* question = static_cast<CloseQuestion*>(self);
    // As on closing: a page the user never acted in has nothing to lose.
    question->settleUnsaved(question->pageActed_ && value && jsc_value_is_boolean(value) &&
                            jsc_value_to_boolean(value));
}

void CloseQuestion::settleUnsaved(bool unsaved) {
    unsavedGrace_.reset();
    if (unsavedQuery_) g_cancellable_cancel(std::exchange(unsavedQuery_, {}).get());
    for (auto& answered : std::exchange(unsavedAsked_, {})) answered(unsaved);
}

void CloseQuestion::settle(bool mayClose) {
    grace_.reset();
    dropNotRespondingQuestion();
    if (query_) g_cancellable_cancel(std::exchange(query_, {}).get());
    if (auto answered = std::exchange(answered_, nullptr)) answered(mayClose);
}

// WebKit would wait for ever; a page that has not answered within the
// grace gets the user's question.
void CloseQuestion::startGrace() {
    grace_ = SourceId(g_timeout_add(static_cast<guint>(closeGrace.count()), onGraceOver, this));
}

// Never closed silently: the page's typed work may only be late. Its own
// answer, should it come meanwhile, takes over from the question.
gboolean CloseQuestion::onGraceOver(gpointer self) {
    auto* question = static_cast<CloseQuestion*>(self);
    question->grace_.release();
    if (!question->answered_ || question->notResponding_) return G_SOURCE_REMOVE;
    question->notResponding_ = showMessageDialog(question->widgets_.owner(), texts::pageNotRespondingQuestion(),
                                                 [question](const DialogChoice& choice) {
                                                     question->notResponding_ = nullptr;
                                                     if (agreed(choice))
                                                         question->settle(true);
                                                     else if (question->answered_)
                                                         question->startGrace();  // asked again if it stays silent
                                                 });
    // Gone with its window, the pointer goes too.
    g_object_add_weak_pointer(G_OBJECT(question->notResponding_),
                              reinterpret_cast<gpointer*>(&question->notResponding_));
    return G_SOURCE_REMOVE;
}

void CloseQuestion::dropNotRespondingQuestion() {
    GtkWidget* question = std::exchange(notResponding_, nullptr);
    if (!question) return;
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&notResponding_));
    gtk_widget_destroy(question);
}

// The page objects to being left for another page (beforeunload): the user decides.
gboolean CloseQuestion::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* question = static_cast<CloseQuestion*>(self);
    // Asked once: the user let the page go for the load that failed.
    if (question->leftAlready_ && question->leftAlready_()) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    const NestedLoops::Scope inLoop(question->loops_);
    const bool leave = agreed(runMessageDialog(question->widgets_.owner(), question->leaveQuestion()));
    webkit_script_dialog_confirm_set_confirmed(dialog, leave);
    return TRUE;
}

DialogOptions CloseQuestion::leaveQuestion() const {
    const gchar* title = widgets_.web ? webkit_web_view_get_title(widgets_.web) : nullptr;
    return texts::leavePageQuestion(title ? title : "", widgets_.popup);
}

}  // namespace shell::gtk
