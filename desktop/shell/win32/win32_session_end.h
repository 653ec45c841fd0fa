#pragma once

// Taking part in the desktop session's end (logoff, shutdown, an update's
// restart): WM_QUERYENDSESSION and WM_ENDSESSION (see win32_session_end.cpp).

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace shell::win32 {

class View;

// The reason a window holds the session's end with, which Windows lists
// with the programs that hold it; user32's own in the program.
struct SessionHold {
    std::function<bool(HWND window, const std::wstring& reason)> create;
    std::function<void(HWND window)> destroy;
};

SessionHold systemSessionHold();

// How long the session's end waits for the pages' answers: well within the
// time after which Windows takes a program that does not answer for one
// that blocks.
inline constexpr std::chrono::milliseconds sessionQueryLimit{2000};

// Whether any of `views`' pages objects to being left, asking nobody. The
// answers come through the window's loop, which runs here until they are
// all in or `limit` is up; one that has not answered by then may hold work.
[[nodiscard]] bool anyUnsaved(const std::vector<View*>& views, std::chrono::milliseconds limit);

}  // namespace shell::win32
