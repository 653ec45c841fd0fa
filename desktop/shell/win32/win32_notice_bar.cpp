// A line of text with one button across the top of the window, over the
// page's space, for what the user should know about the page itself.

#include <algorithm>

#include "win32_parts.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* noticeClass = L"BrikoltNoticeBar";
constexpr int buttonId = 1;

}  // namespace

NoticeBar::~NoticeBar() {
    if (font_) DeleteObject(font_);
}

LRESULT CALLBACK NoticeBar::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = reinterpret_cast<NoticeBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        bar = static_cast<NoticeBar*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
    }
    if (bar && message == WM_COMMAND && LOWORD(wParam) == buttonId) {
        // The action may hide the bar; it runs after this message.
        if (const auto action = bar->action_) action();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void NoticeBar::show(HWND parent, const std::string& text, const std::string& button, std::function<void()> action) {
    action_ = std::move(action);
    if (!bar_) {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
        info.lpszClassName = noticeClass;
        RegisterClassExW(&info);
        bar_ = CreateWindowExW(0, noticeClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr,
                               info.hInstance, this);
        label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0, 0, 0, 0,
                                 bar_, nullptr, info.hInstance, nullptr);
        button_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                  bar_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttonId)), info.hInstance,
                                  nullptr);
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            font_ = CreateFontIndirectW(&metrics.lfMessageFont);
            SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
            SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        }
    }
    SetWindowTextW(label_, widen(text).c_str());
    SetWindowTextW(button_, widen(button).c_str());
    ShowWindow(bar_, SW_SHOW);
}

void NoticeBar::hide() {
    if (bar_) ShowWindow(bar_, SW_HIDE);
    action_ = nullptr;
}

bool NoticeBar::visible() const { return bar_ && IsWindowVisible(bar_); }

int NoticeBar::place(const RECT& client, UINT dpi) {
    if (!visible()) return 0;
    const int height = MulDiv(40, static_cast<int>(dpi), 96);
    const int margin = MulDiv(8, static_cast<int>(dpi), 96);
    const int buttonWidth = MulDiv(120, static_cast<int>(dpi), 96);
    const int width = client.right - client.left;
    MoveWindow(bar_, client.left, client.top, width, height, TRUE);
    MoveWindow(label_, margin, 0, std::max(0, width - buttonWidth - 3 * margin), height, TRUE);
    MoveWindow(button_, width - buttonWidth - margin, margin / 2, buttonWidth, height - margin, TRUE);
    return height;
}

}  // namespace shell::win32
