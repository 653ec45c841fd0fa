// A close asks the page first. The controller's Close skips beforeunload
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close);
// leaving the page for an empty one runs it, and the runtime hands it to us
// as a script dialog once its own are turned off
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.scriptdialogopening).
// A page that lets go starts the navigation and the window goes at once;
// one that objects asks the user; one that has not answered in 5 s is
// never closed without the user's word, and its answer, whenever it comes,
// takes over.

#include "win32_close_question.h"

#include <memory>
#include <utility>

#include "close_round.h"
#include "com_handles.h"
#include "shell_texts.h"
#include "win32_deferred.h"
#include "win32_message_dialog.h"
#include "win32_questions.h"
#include "win32_text.h"
#include "win32_view.h"

namespace shell::win32 {
namespace {

// Where the window sends the page to run its beforeunload on close.
constexpr const wchar_t* leaveTarget = L"about:blank";
// How long a page may take to answer whether it can be left before the user is asked.
constexpr auto grace = static_cast<UINT>(closeGrace.count());

}  // namespace

void CloseQuestion::askToClose(std::function<void(bool closed)> decided) {
    if (!view_.window()) {
        if (decided) decided(true);
        return;
    }
    if (decided) decided_ = std::move(decided);
    if (leaving_) return;
    if (!view_.webView() || !view_.hasPage() || view_.closing() || view_.downloadOnly()) {
        view_.closeNow();
        return;
    }
    leaving_ = true;
    stayed_ = false;
    pageAnswered_ = false;
    if (FAILED(view_.webView()->Navigate(leaveTarget))) {
        view_.closeNow();
        return;
    }
    grace_.start(view_.window(), grace);
}

void CloseQuestion::decided(bool closed) {
    if (const auto decided = std::exchange(decided_, {})) decided(closed);
}

// For beforeunload the question is ours, asked after the handler has
// returned: the args and their deferral are kept, and completing the
// deferral hands the runtime the answer
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs).
// Runtimes before 115 left the page whatever the answer
// (https://github.com/MicrosoftEdge/WebView2Feedback/issues/628), which the
// runtime check keeps out; staying also cancels that navigation as it starts.
void CloseQuestion::pageAsks(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    // The page has answered: the user takes as long as they need, and the
    // question about its silence, open or due, is moot.
    if (view_.window()) {
        grace_.stop();
        if (leaving_) pageAnswered_ = true;
        if (silenceQuestion_) PostMessageW(silenceQuestion_, WM_CLOSE, 0, 0);
    }
    const auto held = std::make_shared<Deferred<ICoreWebView2ScriptDialogOpeningEventArgs>>(args);
    questions_.ask([this, held] {
        // Gone meanwhile: the page is answered as not accepted.
        if (!view_.window() || view_.closing()) return;
        if (!agreed(view_.dialogOwner(), leaveQuestion())) {
            leaving_ = false;
            stayed_ = true;
            decided(false);
            return;
        }
        (*held)->Accept();
        held->complete();
        if (leaving_) view_.destroyLater();
    });
}

bool CloseQuestion::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args, std::wstring_view uri) {
    if (leaving_) {
        // The page let go: the window goes, once out of the web view's handler.
        view_.destroyLater();
        return true;
    }
    if (std::exchange(stayed_, false) && uri == leaveTarget) {
        args->put_Cancel(TRUE);
        return true;
    }
    return false;
}

bool CloseQuestion::timerDue(UINT_PTR id) {
    if (id != grace_.id()) return false;
    grace_.stop();
    // The page may have answered as the timer came due.
    if (leaving_ && !pageAnswered_) askWhetherToWait();
    return true;
}

// The page has not answered in 5 s: "Zavřít" closes the window without it,
// "Počkat" gives it another 5 s. The page's answer, if it comes while the
// question is open or due, decides instead: letting go closes the window
// (and the question with it), objecting puts its own question in place.
void CloseQuestion::askWhetherToWait() {
    questions_.ask([this] {
        const auto moot = [this] { return !view_.window() || view_.closing() || !leaving_ || pageAnswered_; };
        if (moot()) return;
        const bool closeAnyway = agreed(view_.dialogOwner(), texts::pageNotRespondingQuestion(), &silenceQuestion_);
        silenceQuestion_ = nullptr;
        if (moot()) return;
        if (closeAnyway) {
            view_.closeNow();
            return;
        }
        grace_.start(view_.window(), grace);
    });
}

DialogOptions CloseQuestion::leaveQuestion() const {
    std::string title;
    CoTaskString text;
    if (view_.webView() && SUCCEEDED(view_.webView()->get_DocumentTitle(text.put()))) title = narrow(text.view());
    return texts::leavePageQuestion(title, view_.opener() != 0);
}

}  // namespace shell::win32
