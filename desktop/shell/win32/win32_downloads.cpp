#include "win32_downloads.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "shell_texts.h"
#include "win32_message_dialog.h"
#include "win32_permissions.h"
#include "win32_questions.h"
#include "win32_text.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// A path as the file system compares it: Windows' names ignore case.
std::string pathKey(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return narrow(text);
}

// "name (2).ext" beside a file that exists or another download's name,
// numbered as on Linux.
std::wstring freeFileName(const std::wstring& wanted, const NamesInUse& names) {
    const std::filesystem::path path(wanted);
    const std::filesystem::path folder = path.parent_path();
    const std::string name = narrow(path.filename().wstring());
    const std::string free = freeName(name, [&folder, &names](const std::string& candidate) {
        const std::filesystem::path file = folder / widen(candidate);
        std::error_code ec;
        return names.holds(pathKey(file)) || std::filesystem::exists(file, ec);
    });
    return free == name ? wanted : (folder / widen(free)).wstring();
}

}  // namespace

Downloads::~Downloads() {
    for (const auto& download : running_) names_.release(download->name);
}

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

// The args tell no gesture, and an export of a single-page application
// (a blob with <a download>) raises no navigation either, while the page's
// clicks go to the runtime's own window, never ours
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/4428): whether
// the user asked for a download only the runtime knows. It lets the user's
// downloads go and asks about those a page starts in quick succession by
// itself (automaticDownloadsAsked), so each one that reaches this event goes.
void Downloads::downloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
    std::string name = chooseName(args);
    const bool handOff = view_.role() == ViewRole::Popup && !view_.hasPage() && !downloadOnly_;
    if (handOff) handToOpener(args);
    follow(args, std::move(name), handOff);
}

// The file appears only as the runtime writes it: the name is held, for
// every window, until the download ends. The name as held, if any.
std::string Downloads::chooseName(ICoreWebView2DownloadStartingEventArgs* args) {
    CoTaskString path;
    if (FAILED(args->get_ResultFilePath(path.put())) || path.view().empty()) return {};
    const std::wstring wanted(path.view());
    const std::wstring free = freeFileName(wanted, names_);
    if (free != wanted && FAILED(args->put_ResultFilePath(free.c_str()))) return {};
    std::string name = pathKey(free);
    names_.hold(name);
    return name;
}

// Until the download ends: its name held, counted as running (closing the
// window asks about it), and a pop-up that shows only it kept.
void Downloads::follow(ICoreWebView2DownloadStartingEventArgs* args, std::string name, bool handOff) {
    ComPtr<ICoreWebView2DownloadOperation> download;
    if (FAILED(args->get_DownloadOperation(download.put())) || !download) {
        if (!name.empty()) names_.release(name);
        return;
    }
    auto running = std::make_unique<Running>();
    Running* const kept = running.get();
    running->name = std::move(name);
    running->ends = subscribe<&ICoreWebView2DownloadOperation::add_StateChanged,
                              &ICoreWebView2DownloadOperation::remove_StateChanged>(
        download.get(), [this, kept, handOff](ICoreWebView2DownloadOperation* sender, IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            sender->get_State(&state);
            if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
            if (handOff) view_.destroyLater();
            ended(kept);
            view_.later([this] {
                if (view_.host().downloadsEnded) view_.host().downloadsEnded(view_);
            });
            return S_OK;
        });
    running_.push_back(std::move(running));
}

// Runs in the download's own handler, which the runtime keeps for the call.
void Downloads::ended(const Running* download) {
    const auto at =
        std::find_if(running_.begin(), running_.end(), [download](const auto& r) { return r.get() == download; });
    if (at == running_.end()) return;
    if (!(*at)->name.empty()) names_.release((*at)->name);
    running_.erase(at);
}

// Raised when a page starts downloads in quick succession
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_permission_kind),
// and for a click that starts several
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2998): the
// page's one question, whose answer holds for the page. Asked again for the
// next burst rather than remembered in the profile
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3);
// the user answers after the handler has returned, through the args'
// deferral.
void Downloads::automaticDownloadsAsked(ICoreWebView2PermissionRequestedEventArgs* args) {
    if (const auto once =
            ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                .as<ICoreWebView2PermissionRequestedEventArgs3>(IID_ICoreWebView2PermissionRequestedEventArgs3)) {
        once->put_SavesInProfile(FALSE);
    }
    const DownloadStart start = allowance_.start(DownloadStarter::Throttled);
    // Refused until the user allows it, also when nobody is left to ask.
    args->put_State(start == DownloadStart::Go ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                               : COREWEBVIEW2_PERMISSION_STATE_DENY);
    if (start == DownloadStart::Go || start == DownloadStart::Refuse) return;
    held_.push_back(std::make_shared<Deferred<ICoreWebView2PermissionRequestedEventArgs>>(args));
    if (start == DownloadStart::Wait) return;
    CoTaskString uri;
    args->get_Uri(uri.put());
    questions_.ask([this, site = permissionSite(uri.view())] {
        // Gone meanwhile: what was held ends with the web view.
        if (!view_.window() || view_.closing()) return;
        settle(agreed(view_.dialogOwner(), texts::multipleDownloadsQuestion(site)));
    });
}

void Downloads::settle(bool allowed) {
    allowance_.answer(allowed);
    for (const auto& held : std::exchange(held_, {})) {
        if (allowed) (*held)->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        held->complete();
    }
}

// A pop-up whose first page turns into a download (an invoice opened in a
// new window) has nothing to show: its window stays hidden and its opener
// shows the download. Closing the web view could end the download (the
// runtime names "the user shut down the web view" as a reason one stops,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_download_interrupt_reason),
// and a closed page hears no more of it
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/5339):
// the window goes only once the download has ended (see follow()).
void Downloads::handToOpener(ICoreWebView2DownloadStartingEventArgs* args) {
    downloadOnly_ = true;
    // The runtime's list of downloads opens over the opener instead.
    args->put_Handled(TRUE);
    view_.host().downloadsGoTo(view_).showDownloads();
}

}  // namespace shell::win32
