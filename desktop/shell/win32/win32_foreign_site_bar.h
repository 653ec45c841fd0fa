#pragma once

// A bar above the page while the window shows a top-level page outside the
// service: it names the host and says when the connection is not secure, or
// that nothing vouches for the page's origin, with "Otevřít v prohlížeči"
// (to `openInBrowser`; not for a page of no web origin) and "Zpět do
// služby" (to `navigate`: the service's page last shown, or its first
// page). It only informs; which navigations go is the view's.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell.h"
#include "shell_texts.h"
#include "win32_notice_bar.h"

namespace shell::win32 {

class ForeignSiteBar {
public:
    ForeignSiteBar(const ServiceOptions& service, std::function<void(const std::wstring&)> openInBrowser,
                   std::function<void(const std::wstring&)> navigate);
    ForeignSiteBar(const ForeignSiteBar&) = delete;
    ForeignSiteBar& operator=(const ForeignSiteBar&) = delete;

    // The top-level page is now `uri`; empty when the window shows no page
    // of the network (a navigation failed: the runtime's error page).
    void pageChanged(HWND parent, std::wstring_view uri);
    // A pop-up's first blank page is the document of the frame that asked
    // for the window (its address, `creator`), whatever is written into it.
    void createdBy(std::wstring creator) { creator_ = std::move(creator); }
    int place(const RECT& client, UINT dpi) { return bar_.place(client, dpi); }
    bool visible() const { return bar_.visible(); }
    const NoticeBar& bar() const { return bar_; }
    void systemChanged() { bar_.systemChanged(); }

private:
    const ServiceOptions& service_;
    std::function<void(const std::wstring&)> openInBrowser_;
    std::function<void(const std::wstring&)> navigate_;
    // Shown for as long as the page is: no close button.
    NoticeBar bar_{texts::foreignSiteBarName};
    std::wstring page_;         // the foreign page while the bar shows
    std::wstring lastService_;  // the service's page last shown
    std::wstring creator_;      // the address of the frame that asked for this pop-up
    bool committed_ = false;    // the window has committed its first page
};

}  // namespace shell::win32
