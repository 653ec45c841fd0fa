#include "gtk_link_routing.h"

#include "gtk_desktop.h"
#include "gtk_message_dialog.h"
#include "gtk_own_origin.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {

LinkRouting::LinkRouting(const ViewWidgets& widgets, const ServiceOptions& service, UserAction& userAction,
                         NoticeBar& notice, const CloseQuestion& leaving, std::function<WebKitWebView*()> openPopup)
    : widgets_(widgets),
      service_(service),
      userAction_(userAction),
      notice_(notice),
      leaving_(leaving),
      openPopup_(std::move(openPopup)) {}

void LinkRouting::attach() {
    handlers_.connect(widgets_.web, "create", G_CALLBACK(onCreate), this);
    handlers_.connect(widgets_.web, "decide-policy", G_CALLBACK(onDecidePolicy), this);
}

gboolean LinkRouting::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    auto* links = static_cast<LinkRouting*>(self);
    // The warm-up load (see View::openMain()) is refused once; nothing of it reaches the server.
    if (!links->refused_.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri == links->refused_) {
        links->refused_.clear();
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The decision does not say which frame navigates, so frames are held
    // to the top frame's rule. A new window's address is asked about here
    // by the link rules alone: web pages go on to "create", where the
    // new-window rules decide.
    const NavigationRequest request{
        .uri = uri,
        .userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .topLevel = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION,
    };
    // One hand-off per click or key, however many frames ask for it.
    const Navigation what =
        withinUserAction(decideNavigation(request, links->service_, originScheme), links->userAction_);
    if (what == Navigation::Show) return FALSE;
    // Deciding later, once the load starts, would be after the page was
    // asked whether it may be left.
    webkit_policy_decision_ignore(decision);
    links->carryOut(uri, what);
    return TRUE;
}

GtkWidget* LinkRouting::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* links = static_cast<LinkRouting*>(self);
    const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const NavigationRequest request{
        .uri = uri,
        .userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .fromLink = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .newWindow = true,
    };
    const Navigation what = withinUserAction(decideNavigation(request, links->service_), links->userAction_);
    if (what == Navigation::NewWindow && !links->leaving_.asking())
        return links->openPopup_ ? GTK_WIDGET(links->openPopup_()) : nullptr;
    links->carryOut(uri, what);
    return nullptr;
}

// Out of WebKit's callback before talking to the desktop or the user. A
// page asked whether it may be left that sends itself to another
// application meanwhile gets nothing, not even the question: the user is
// closing it.
void LinkRouting::carryOut(const std::string& uri, Navigation what) {
    if (what != Navigation::Browser && what != Navigation::HandOff && what != Navigation::AskFirst) return;
    if (leaving_.asking()) return;
    pendingLinks_.emplace_back(uri, what);
    if (!linkIdle_) linkIdle_ = SourceId(g_idle_add(onPendingLinks, this));
}

gboolean LinkRouting::onPendingLinks(gpointer self) {
    auto* links = static_cast<LinkRouting*>(self);
    links->linkIdle_.release();
    std::vector<std::pair<std::string, Navigation>> pending;
    pending.swap(links->pendingLinks_);
    for (const auto& [uri, what] : pending) {
        if (!links->widgets_.window) break;
        if (what == Navigation::AskFirst)
            links->askToOpen(uri);
        else
            links->handOff(uri);
    }
    return G_SOURCE_REMOVE;
}

void LinkRouting::handOff(const std::string& uri) {
    if (!openOutside(uri, AddressOf::Page)) notice_.show(texts::noHandlerNotice(uri));
}

// One question at a time: further requests while it is open are dropped,
// so a page that keeps asking cannot pile questions up.
void LinkRouting::askToOpen(const std::string& uri) {
    if (linkQuestionOpen_) return;
    const std::string scheme = uriScheme(uri);
    const GObjectPtr<GAppInfo> handler = adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (!handler) {
        notice_.show(texts::noHandlerNotice(uri));
        return;
    }
    const DialogOptions question = texts::openLinkQuestion(uri, g_app_info_get_display_name(handler.get()));
    // Answered later, by the window's own loop: no loop is nested in this one.
    linkQuestionOpen_ = true;
    showMessageDialog(widgets_.owner(), question, [this, uri](const DialogChoice& choice) {
        linkQuestionOpen_ = false;
        if (agreed(choice)) handOff(uri);
    });
}

}  // namespace shell::gtk
