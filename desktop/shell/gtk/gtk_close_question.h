#pragma once

// Whether a view's page may be left: asking it, and the user when it
// objects or does not answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "gobject_handles.h"
#include "gtk_nested_loops.h"
#include "gtk_view_widgets.h"
#include "shell.h"
#include "user_action.h"

namespace shell::gtk {

class CloseQuestion {
public:
    CloseQuestion(const ViewWidgets& widgets, NestedLoops& loops, UserAction& userAction)
        : widgets_(widgets), loops_(loops), userAction_(userAction) {}
    CloseQuestion(const CloseQuestion&) = delete;
    CloseQuestion& operator=(const CloseQuestion&) = delete;
    ~CloseQuestion();

    // Once the view has its web view: the page's own leave question
    // (beforeunload on navigating) goes to the user from here, except while
    // `leftAlready` says the page is being replaced after a navigation it
    // was already allowed (the failure notice of a link that failed).
    void attach(std::function<bool()> leftAlready);
    // A top-level page has been committed: the user has not acted in it yet.
    void committed() { pageActed_ = false; }

    // Asks the page whether it may be left (beforeunload): `answered(true)`
    // once it may go, `answered(false)` when the user stays. A page that
    // does not answer in time gets the user's question instead. While one
    // answer is awaited, another ask is dropped: that answer decides.
    void ask(std::function<void(bool mayClose)> answered);
    // Whether the page's beforeunload listeners object to its being left,
    // asking nobody: `answered(true)` when they do, or when the page has not
    // answered within the grace (a hung page may hold work too).
    void queryUnsaved(std::function<void(bool unsaved)> answered);
    // Answers the silent questions still waiting: the page has gone.
    void settleUnsaved(bool unsaved);
    // Whether an answer is awaited.
    bool asking() const { return static_cast<bool>(answered_); }
    // Answers for the page, which has gone or will: whoever waits hears
    // `mayClose`, and the questions still open go.
    void settle(bool mayClose);

private:
    // The leave question, naming the page and its window.
    DialogOptions leaveQuestion() const;
    static void onLeaveAnswer(GObject* source, GAsyncResult* result, gpointer self);
    static void onUnsavedAnswer(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean onGraceOver(gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onPress(GtkWidget*, GdkEvent* event, gpointer self);
    void startGrace();
    void dropNotRespondingQuestion();

    const ViewWidgets& widgets_;
    NestedLoops& loops_;
    UserAction& userAction_;
    bool pageActed_ = false;  // a click or key in the committed page, by the user
    std::function<bool()> leftAlready_;
    std::function<void(bool)> answered_;  // set while the page is asked whether it may go
    SourceId grace_;
    GObjectPtr<GCancellable> query_;                       // the page's answer on its way
    GtkWidget* notResponding_ = nullptr;                   // the question whether to close without the page's answer
    std::vector<std::function<void(bool)>> unsavedAsked_;  // waiting for the page's silent answer
    GObjectPtr<GCancellable> unsavedQuery_;
    SourceId unsavedGrace_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
