#include "win32_downloads.h"

#include <filesystem>
#include <string>
#include <utility>

#include "download_name.h"
#include "shell_texts.h"
#include "win32_keys.h"
#include "win32_message_dialog.h"
#include "win32_permissions.h"
#include "win32_questions.h"
#include "win32_text.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// "name (2).ext" beside a file that exists, numbered as on Linux.
std::wstring freeFileName(const std::wstring& wanted) {
    const std::filesystem::path path(wanted);
    const std::filesystem::path folder = path.parent_path();
    const std::string name = narrow(path.filename().wstring());
    const std::string free = freeName(name, [&folder](const std::string& candidate) {
        std::error_code ec;
        return std::filesystem::exists(folder / widen(candidate), ec);
    });
    return free == name ? wanted : (folder / widen(free)).wstring();
}

}  // namespace

// Downloads keep the web view's own interface; a name that exists is
// never written over.
void Downloads::listen(ICoreWebView2* webView, std::vector<EventSubscription>& events) {
    const auto downloads = ComPtr<ICoreWebView2>::share(webView).as<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!downloads) return;
    events.push_back(subscribe<&ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting>(
        downloads.get(), [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            downloadStarting(args);
            return S_OK;
        }));
}

void Downloads::downloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
    CoTaskString path;
    if (SUCCEEDED(args->get_ResultFilePath(path.put())) && !path.view().empty()) {
        const std::wstring wanted(path.view());
        const std::wstring free = freeFileName(wanted);
        if (free != wanted) args->put_ResultFilePath(free.c_str());
    }
    if (!mayStart(args)) return;
    track(args);
    if (view_.role() != ViewRole::Popup || view_.hasPage() || downloadOnly_) return;
    handToOpener(args);
}

// One download per action goes at once; more for the same action wait for
// the user (the page's own way, as its second download by itself would),
// held by the args' deferral until the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs).
bool Downloads::mayStart(ICoreWebView2DownloadStartingEventArgs* args) {
    const DownloadStarter who = activity_.take(Effect::Download) ? DownloadStarter::User : DownloadStarter::Extra;
    const DownloadStart start = allowance_.start(who);
    if (start == DownloadStart::Go) return true;
    if (start == DownloadStart::Refuse) {
        args->put_Cancel(TRUE);
        return false;
    }
    held_.push_back(std::make_shared<Deferred<ICoreWebView2DownloadStartingEventArgs>>(args));
    if (start == DownloadStart::Wait) return false;
    CoTaskString page;
    if (view_.webView()) view_.webView()->get_Source(page.put());
    questions_.ask([this, site = permissionSite(page.view())] {
        // Gone meanwhile: what was held ends with the web view.
        if (!view_.window() || view_.closing()) return;
        settle(agreed(view_.dialogOwner(), texts::multipleDownloadsQuestion(site)));
    });
    return false;
}

void Downloads::settle(bool allowed) {
    allowance_.answer(allowed);
    for (const auto& held : std::exchange(held_, {})) {
        if (allowed)
            track(held->get());
        else
            (*held)->put_Cancel(TRUE);
        held->complete();
    }
}

// A window's close would end its downloads: the view is told as each ends.
void Downloads::track(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> download;
    if (FAILED(args->get_DownloadOperation(download.put())) || !download) return;
    ICoreWebView2DownloadOperation* operation = download.get();
    running_.emplace_back(std::move(download),
                          subscribe<&ICoreWebView2DownloadOperation::add_StateChanged,
                                    &ICoreWebView2DownloadOperation::remove_StateChanged>(
                              operation, [this](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                                  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                                  sender->get_State(&state);
                                  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
                                  // The runtime keeps the sender for the call; the handler may go as it runs.
                                  std::erase_if(running_,
                                                [sender](const auto& kept) { return kept.first.get() == sender; });
                                  if (downloadOnly_) view_.destroyLater();
                                  view_.later([this] {
                                      if (view_.host().downloadsEnded) view_.host().downloadsEnded(view_);
                                  });
                                  return S_OK;
                              }));
}

// A pop-up whose first page turns into a download (an invoice opened in a
// new window) has nothing to show: its window stays hidden and its opener
// shows the download. Closing the web view could end the download (the
// runtime names "the user shut down the web view" as a reason one stops,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_download_interrupt_reason),
// and a closed page hears no more of it
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/5339):
// the window goes only once the download has ended (see track()).
void Downloads::handToOpener(ICoreWebView2DownloadStartingEventArgs* args) {
    if (running_.empty()) return;
    downloadOnly_ = true;
    // The runtime's list of downloads opens over the opener instead.
    args->put_Handled(TRUE);
    view_.host().downloadsGoTo(view_).showDownloads();
}

}  // namespace shell::win32
