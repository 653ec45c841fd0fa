#include "gtk_foreign_site_bar.h"

#include <utility>
#include <vector>

#include "foreign_site.h"
#include "gtk_desktop.h"
#include "gtk_own_origin.h"
#include "gtk_own_scripts.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {

ForeignSiteBar::ForeignSiteBar(const ServiceOptions& service) : service_(service) {}

ForeignSiteBar::~ForeignSiteBar() {
    if (originQuery_) g_cancellable_cancel(originQuery_.get());
}

void ForeignSiteBar::attach(WebKitWebView* view, const LoadFailureNotice& failure, UserAction& userAction) {
    view_ = view;
    failure_ = &failure;
    userAction_ = &userAction;
    handlers_.connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    handlers_.connect(
        view, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<ForeignSiteBar*>(self)->view_ = nullptr; }), this);
}

// Once the top frame's page is committed: the address the window shows from
// now on. Until then the bar keeps telling about the page still on screen.
void ForeignSiteBar::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* bar = static_cast<ForeignSiteBar*>(self);
    if (bar->originQuery_) g_cancellable_cancel(std::exchange(bar->originQuery_, {}).get());
    const gchar* raw = webkit_web_view_get_uri(view);
    const std::string uri = raw ? raw : "";
    const bool first = !std::exchange(bar->committed_, true);
    bar->show(uri, first, {});
    // A page that opens a blank window writes into it whatever it likes, the
    // program's title and a login form too: the bar goes by whose document
    // it is. A later blank page's origin is not asked for: it has the
    // unknown origin's bar already.
    if (first && isBlankPage(uri)) bar->askBlankOrigin();
}

void ForeignSiteBar::show(const std::string& uri, bool first, const std::string& blankOrigin) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    const bool overTls = view_ && webkit_web_view_get_tls_info(view_, &certificate, &errors);
    const ForeignSite site = failure_ && failure_->showing()
                                 ? ForeignSite{}
                                 : foreignSite(uri, service_, originUri, overTls && errors != 0, first, blankOrigin);
    if (!site.shown) {
        page_.clear();
        bar_.hide();
        return;
    }
    page_ = uri;
    std::vector<NoticeAction> actions;
    // A page of no web origin has no address a browser could open.
    if (!site.unknown && !isBlankPage(uri)) actions.push_back({texts::openInBrowser, [this] { openInBrowser(); }});
    actions.push_back({texts::backToService, [this] { backToService(); }});
    bar_.show(texts::foreignSiteNotice(site), std::move(actions),
              site.insecure || site.unknown ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
}

// The engine takes any script of ours for the user's gesture: what the
// action that opened the window could still bring about ends with it.
void ForeignSiteBar::askBlankOrigin() {
    if (!view_) return;
    if (userAction_) userAction_->spend();
    originQuery_ = adopt(g_cancellable_new());
    webkit_web_view_evaluate_javascript(view_, "self.origin", -1, shellWorld, nullptr, originQuery_.get(),
                                        onBlankOrigin, this);
}

void ForeignSiteBar::onBlankOrigin(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer reply = finishScript(source, result);
    if (reply.cancelled) return;  // the record may be gone, or another page came
    auto* bar = static_cast<ForeignSiteBar*>(self);
    bar->originQuery_.reset();
    JSCValue* value = reply.value.get();
    const GCharPtr origin{value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr};
    // A page that would not say is of no origin we know.
    bar->show("about:blank", true, origin && *origin ? origin.get() : "null");
}

void ForeignSiteBar::openInBrowser() {
    // The page may have moved within its site since (history.pushState); a
    // load on its way to another site is not what the bar names.
    const gchar* now = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    const bool sameSite = now && uriOrigin(now) == uriOrigin(page_);
    openOutside(sameSite ? now : page_, AddressOf::Page);
}

// Back to the service's latest page in the history, as the Back key would
// get there step by step; with none, the service's first page.
void ForeignSiteBar::backToService() {
    if (!view_) return;
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
    for (gint step = -1;; --step) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(history, step);
        if (!item) break;
        const gchar* uri = webkit_back_forward_list_item_get_uri(item);
        if (uri && isServicePage(uri, service_)) {
            webkit_web_view_go_to_back_forward_list_item(view_, item);
            return;
        }
    }
    if (!service_.home.empty()) webkit_web_view_load_uri(view_, service_.home.c_str());
}

}  // namespace shell::gtk
