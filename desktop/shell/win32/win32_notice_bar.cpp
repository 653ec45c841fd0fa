// A line of text with buttons across the top of the window, over the page's
// space, for what the user should know about the page itself.

#include <algorithm>

#include "win32_parts.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* noticeClass = L"BrikoltNoticeBar";
// The buttons' ids, in the actions' order.
constexpr int firstButtonId = 1;

}  // namespace

NoticeBar::~NoticeBar() {
    if (font_) DeleteObject(font_);
    if (warningBrush_) DeleteObject(warningBrush_);
}

// The message font as the system sets it for the monitor's DPI
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-systemparametersinfofordpi);
// the plain call answers for the DPI the process started with.
void NoticeBar::useFont(UINT dpi) {
    if (dpi == 0 || dpi == fontDpi_) return;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return;
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font) return;
    SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (const HWND button : buttons_) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_) DeleteObject(font_);
    font_ = font;
    fontDpi_ = dpi;
}

std::vector<HWND> NoticeBar::tabStops() const {
    std::vector<HWND> stops;
    if (!visible()) return stops;
    for (std::size_t i = 0; i < actions_.size() && i < buttons_.size(); ++i) stops.push_back(buttons_[i]);
    return stops;
}

LRESULT CALLBACK NoticeBar::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = reinterpret_cast<NoticeBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        bar = static_cast<NoticeBar*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
    }
    if (bar && bar->warning_ && bar->warningBrush_) {
        if (message == WM_ERASEBKGND) {
            RECT area{};
            GetClientRect(window, &area);
            FillRect(reinterpret_cast<HDC>(wParam), &area, bar->warningBrush_);
            return 1;
        }
        if (message == WM_CTLCOLORSTATIC) {
            SetBkColor(reinterpret_cast<HDC>(wParam), warningBackground);
            return reinterpret_cast<LRESULT>(bar->warningBrush_);
        }
    }
    if (bar && message == WM_COMMAND) {
        const int index = static_cast<int>(LOWORD(wParam)) - firstButtonId;
        if (index >= 0 && static_cast<std::size_t>(index) < bar->actions_.size()) {
            // The action may show the bar anew or hide it.
            if (const auto run = bar->actions_[static_cast<std::size_t>(index)].run) run();
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void NoticeBar::show(HWND parent, const std::string& text, std::vector<NoticeAction> actions, bool warning) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!bar_) {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = procedure;
        info.hInstance = instance;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
        info.lpszClassName = noticeClass;
        RegisterClassExW(&info);  // fails harmlessly for the second bar
        // A container of controls: Tab and the dialog keys reach its buttons.
        bar_ = CreateWindowExW(WS_EX_CONTROLPARENT, noticeClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                               nullptr, instance, this);
        label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0, 0, 0, 0, bar_,
                                 nullptr, instance, nullptr);
        useFont(GetDpiForWindow(parent));
    }
    while (buttons_.size() < actions.size()) {
        const int id = firstButtonId + static_cast<int>(buttons_.size());
        const HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, bar_,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (font_) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        buttons_.push_back(button);
    }
    SetWindowTextW(label_, widen(text).c_str());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        SetWindowTextW(buttons_[i], i < actions.size() ? widen(actions[i].label).c_str() : L"");
        ShowWindow(buttons_[i], i < actions.size() ? SW_SHOW : SW_HIDE);
    }
    actions_ = std::move(actions);
    warning_ = warning;
    if (warning_ && !warningBrush_) warningBrush_ = CreateSolidBrush(warningBackground);
    ShowWindow(bar_, SW_SHOW);
    // The colour changes with the page the bar tells about.
    InvalidateRect(bar_, nullptr, TRUE);
}

void NoticeBar::hide() {
    if (bar_) ShowWindow(bar_, SW_HIDE);
    actions_.clear();
}

bool NoticeBar::visible() const { return bar_ && IsWindowVisible(bar_); }

int NoticeBar::place(const RECT& client, UINT dpi) {
    if (!visible()) return 0;
    useFont(dpi);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    const int height = scaled(40);
    const int margin = scaled(8);
    const int width = client.right - client.left;
    MoveWindow(bar_, client.left, client.top, width, height, TRUE);
    // Buttons from the right, each as wide as its label needs.
    int right = width - margin;
    const HDC dc = GetDC(bar_);
    const HGDIOBJ previous = font_ ? SelectObject(dc, font_) : nullptr;
    for (std::size_t i = actions_.size(); i-- > 0;) {
        const std::wstring label = widen(actions_[i].label);
        SIZE text{};
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &text);
        const int buttonWidth = std::max(scaled(120), static_cast<int>(text.cx) + scaled(24));
        right -= buttonWidth;
        MoveWindow(buttons_[i], right, margin / 2, buttonWidth, height - margin, TRUE);
        right -= margin;
    }
    if (previous) SelectObject(dc, previous);
    ReleaseDC(bar_, dc);
    MoveWindow(label_, margin, 0, std::max(0, right - margin), height, TRUE);
    return height;
}

}  // namespace shell::win32
