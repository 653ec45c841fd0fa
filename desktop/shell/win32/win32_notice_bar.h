#pragma once

// A line of text with buttons across the top of the window, over the page's
// space, for what the user should know about the page itself.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win32_gdi.h"

namespace shell::win32 {

// What a bar tells: news, something to heed, or a failure. Each kind has
// its colours and its system icon.
enum class BarKind { info, warning, danger };

struct BarColours {
    COLORREF background;
    COLORREF text;
};

// A bar's colours for `kind`: the same as the Linux window's, or the
// system's own while a contrast theme is on.
BarColours barColours(BarKind kind);

// A button of a notice bar and what it does; the bar stays unless that hides it.
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

class NoticeBar {
public:
    // With `closed`, the bar has a "Zavřít" button of its own after the
    // actions, which hides it and then calls `closed`. `name` is what a
    // screen reader calls the bar (its window's text).
    explicit NoticeBar(std::string name, std::function<void()> closed = {})
        : name_(std::move(name)), closed_(std::move(closed)) {}
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;

    // Shows `text` in `parent` with a button for each action, at its end, in
    // the look of `kind`.
    void show(HWND parent, const std::string& text, std::vector<NoticeAction> actions, BarKind kind = BarKind::warning);
    void hide();
    bool visible() const;
    // Lays the bar out at the top of `client`; the height it takes (0 hidden).
    int place(const RECT& client, UINT dpi);
    // The buttons Tab reaches, in order; none while hidden.
    std::vector<HWND> tabStops() const;
    // Whether `window` is one of the bar's own.
    bool holds(HWND window) const { return bar_ && window && IsChild(bar_, window); }
    // The system's text size, contrast theme or colours changed: the bar
    // takes them at its next layout and paints anew.
    void systemChanged();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void useFont(UINT dpi);
    void useIcon(UINT dpi);
    HBRUSH brush(COLORREF colour);
    std::string name_;
    std::function<void()> closed_;
    HWND bar_ = nullptr;
    HWND icon_ = nullptr;
    HWND label_ = nullptr;
    std::vector<HWND> buttons_;
    HWND close_ = nullptr;
    OwnedFont font_;
    UINT fontDpi_ = 0;
    OwnedIcon image_;  // the icon's, for iconKind_ at iconDpi_
    BarKind iconKind_ = BarKind::info;
    UINT iconDpi_ = 0;
    std::vector<NoticeAction> actions_;
    BarKind kind_ = BarKind::warning;
    OwnedBrush brush_;
    COLORREF brushColour_ = CLR_INVALID;
};

}  // namespace shell::win32
