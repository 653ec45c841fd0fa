#include "gtk_foreign_site_bar.h"

#include <utility>
#include <vector>

#include "foreign_site.h"
#include "gtk_desktop.h"
#include "gtk_own_origin.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {

ForeignSiteBar::ForeignSiteBar(const ServiceOptions& service) : service_(service) {}

void ForeignSiteBar::attach(WebKitWebView* view, const LoadFailureNotice& failure) {
    view_ = view;
    failure_ = &failure;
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
    const gchar* uri = webkit_web_view_get_uri(view);
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    const bool overTls = webkit_web_view_get_tls_info(view, &certificate, &errors);
    const bool first = !std::exchange(bar->committed_, true);
    const ForeignSite site = bar->failure_ && bar->failure_->showing()
                                 ? ForeignSite{}
                                 : foreignSite(uri ? uri : "", bar->service_, originUri, overTls && errors != 0, first);
    if (!site.shown) {
        bar->page_.clear();
        bar->bar_.hide();
        return;
    }
    bar->page_ = uri;
    std::vector<NoticeAction> actions;
    // A page of no web origin has no address a browser could open.
    if (!site.unknown) actions.push_back({texts::openInBrowser, [bar] { bar->openInBrowser(); }});
    actions.push_back({texts::backToService, [bar] { bar->backToService(); }});
    bar->bar_.show(texts::foreignSiteNotice(site), std::move(actions),
                   site.insecure || site.unknown ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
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
