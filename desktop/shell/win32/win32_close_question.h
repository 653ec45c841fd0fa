#pragma once

// Asking the page whether it may be left before its window closes: its
// beforeunload, the grace it has to answer, the question about a page that
// does not answer, and the leave question.

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string_view>

#include "shell.h"
#include "win32_window_timer.h"

namespace shell::win32 {

class View;
class Questions;

class CloseQuestion {
public:
    CloseQuestion(View& view, Questions& questions) : view_(view), questions_(questions) {}
    CloseQuestion(const CloseQuestion&) = delete;
    CloseQuestion& operator=(const CloseQuestion&) = delete;

    // Asks the page whether it may go, then closes the window; `decided`
    // hears whether the window closed (false: the user stayed).
    void askToClose(std::function<void(bool closed)> decided);
    // The page's beforeunload, which the runtime hands over as a script
    // dialog: the question is ours.
    void pageAsks(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    // A top-level navigation starts; true when it was the close's (the page
    // let go, or the user stayed and it must not go ahead).
    bool navigationStarting(ICoreWebView2NavigationStartingEventArgs* args, std::wstring_view uri);
    // A timer of the window is due; false when it is not the grace's.
    bool timerDue(UINT_PTR id);
    // The window is being destroyed: whoever waits hears it closed.
    void windowGone() { decided(true); }
    // Whether the page is being asked whether it may go.
    bool leaving() const { return leaving_; }

private:
    // The leave question, naming the page and its window.
    DialogOptions leaveQuestion() const;
    void askWhetherToWait();
    void decided(bool closed);

    View& view_;
    Questions& questions_;
    // How long the page may take to answer before the user is asked.
    WindowTimer grace_{1};
    // A close was asked for and the page is being asked whether it may go.
    bool leaving_ = false;
    // The page answered this close's beforeunload: its question is the one asked.
    bool pageAnswered_ = false;
    // The question whether to close a silent page, while it is open.
    HWND silenceQuestion_ = nullptr;
    // The user chose to stay: the page's navigation away must not go ahead.
    bool stayed_ = false;
    std::function<void(bool)> decided_;
};

}  // namespace shell::win32
