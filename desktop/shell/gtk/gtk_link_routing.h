#pragma once

// What a view's navigations and new-window requests do: shown in the
// window, opened in a pop-up of ours, handed to the desktop, asked about
// first, or refused.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "gtk_close_question.h"
#include "gtk_notice_bar.h"
#include "gtk_view_widgets.h"
#include "navigation.h"
#include "shell.h"
#include "user_action.h"

namespace shell::gtk {

class LinkRouting {
public:
    // `openPopup` makes a pop-up of ours for the page's request: the view
    // WebKit loads it into, or null for none. While `leaving` asks the page
    // whether it may be left, the page goes nowhere outside itself.
    LinkRouting(const ViewWidgets& widgets, const ServiceOptions& service, UserAction& userAction, NoticeBar& notice,
                const CloseQuestion& leaving, std::function<WebKitWebView*()> openPopup);
    LinkRouting(const LinkRouting&) = delete;
    LinkRouting& operator=(const LinkRouting&) = delete;

    // After the load-failure notice's navigation handler, before the downloads'.
    void attach();
    // A load of `uri` the view is about to ask for is refused once, before
    // anything of it reaches the server; until the window shows.
    void refuseOnce(std::string uri) { refused_ = std::move(uri); }
    void forgetRefusal() { refused_.clear(); }

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean onPendingLinks(gpointer self);
    // What the rules decided, done once out of WebKit's handler.
    void carryOut(const std::string& uri, Navigation what);
    void handOff(const std::string& uri);
    void askToOpen(const std::string& uri);

    const ViewWidgets& widgets_;
    const ServiceOptions& service_;
    UserAction& userAction_;
    NoticeBar& notice_;
    const CloseQuestion& leaving_;
    std::function<WebKitWebView*()> openPopup_;
    std::string refused_;
    std::vector<std::pair<std::string, Navigation>> pendingLinks_;
    SourceId linkIdle_;
    bool linkQuestionOpen_ = false;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
