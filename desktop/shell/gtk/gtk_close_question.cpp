#include "gtk_close_question.h"

#include <utility>

#include "close_round.h"
#include "gtk_message_dialog.h"
#include "gtk_own_scripts.h"
#include "shell_texts.h"

namespace shell::gtk {
namespace {

// Asks the page whether its beforeunload listeners object to its being left.
constexpr const char* leaveQueryScript = R"((() => {
  const event = document.createEvent("BeforeUnloadEvent");
  event.initEvent("beforeunload", false, true);
  window.dispatchEvent(event);
  const objects = event.defaultPrevented || (typeof event.returnValue === "string" && event.returnValue !== "");
  const acted = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  return objects && acted;
})())";

}  // namespace

CloseQuestion::~CloseQuestion() {
    if (query_) g_cancellable_cancel(query_.get());
    dropNotRespondingQuestion();
}

void CloseQuestion::attach(std::function<bool()> leftAlready) {
    leftAlready_ = std::move(leftAlready);
    handlers_.connect(widgets_.web, "script-dialog", G_CALLBACK(onScriptDialog), this);
}

// The page is asked by our own script, in a world of its own: WebKit's own
// asking (try_close) gives up on a page that is slow to answer and closes
// the window with its work. A page answers whether its beforeunload
// listeners object, as browsers count it: only after the user has acted in
// it.
void CloseQuestion::ask(std::function<void(bool mayClose)> answered) {
    if (!widgets_.window) {
        if (answered) answered(true);
        return;
    }
    if (answered_) return;  // asked already; that answer decides
    answered_ = std::move(answered);
    startGrace();
    query_ = adopt(g_cancellable_new());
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
    if (!objects) {
        question->settle(true);
        return;
    }
    question->grace_.reset();
    question->dropNotRespondingQuestion();
    showMessageDialog(question->widgets_.owner(), texts::leavePageQuestion(),
                      [question](const DialogChoice& choice) { question->settle(agreed(choice)); });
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
    const bool leave = agreed(runMessageDialog(question->widgets_.owner(), texts::leavePageQuestion()));
    webkit_script_dialog_confirm_set_confirmed(dialog, leave);
    return TRUE;
}

}  // namespace shell::gtk
