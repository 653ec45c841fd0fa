#include "win32_foreign_site_bar.h"

#include <utility>

#include "foreign_site.h"
#include "shell_texts.h"
#include "win32_own_origin.h"
#include "win32_text.h"

namespace shell::win32 {

ForeignSiteBar::ForeignSiteBar(const ServiceOptions& service, std::function<void(const std::wstring&)> openInBrowser,
                               std::function<void(const std::wstring&)> navigate)
    : service_(service), openInBrowser_(std::move(openInBrowser)), navigate_(std::move(navigate)) {}

void ForeignSiteBar::pageChanged(HWND parent, std::wstring_view uri) {
    const std::string address = narrow(uri);
    if (isServicePage(address, service_)) lastService_ = uri;
    // The window's first page is the blank one a pop-up starts with, which
    // the frame that opened it may write into: that frame's page, by its
    // origin. A page's own about:blank later is of no origin we know.
    const bool first = !uri.empty() && !std::exchange(committed_, true);
    const ForeignSite site =
        foreignSite(address, service_, narrow(originUri), false, first, first ? narrow(creator_) : std::string());
    if (!site.shown) {
        page_.clear();
        bar_.hide();
        return;
    }
    page_ = uri;
    // The runtime keeps its history to itself: the way back is the service's
    // page last shown, loaded again, or its first page.
    std::vector<NoticeAction> actions;
    // A page of no web origin has no address a browser could open.
    if (!site.unknown && !isBlankPage(address)) {
        actions.push_back({texts::openInBrowser, [this] {
                               if (openInBrowser_ && !page_.empty()) openInBrowser_(page_);
                           }});
    }
    actions.push_back({texts::backToService, [this] {
                           const std::wstring target = lastService_.empty() ? widen(service_.home) : lastService_;
                           if (navigate_ && !target.empty()) navigate_(target);
                       }});
    // A page over plain http, or of no known origin, warns; any other only informs.
    bar_.show(parent, texts::foreignSiteNotice(site), std::move(actions),
              site.insecure || site.unknown ? BarKind::warning : BarKind::info);
}

}  // namespace shell::win32
