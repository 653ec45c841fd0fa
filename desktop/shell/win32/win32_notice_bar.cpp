// A line of text with buttons across the top of the window, over the page's
// space, for what the user should know about the page itself.

#include "win32_notice_bar.h"

#include <algorithm>
#include <utility>

#include "shell_texts.h"
#include "win32_common_controls.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

constexpr const wchar_t* noticeClass = L"BrikoltNoticeBar";
// The buttons' ids, in the actions' order; the close button's after them.
constexpr int firstButtonId = 1;
constexpr int closeButtonId = 100;

bool highContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

using LoadIconFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

// The system's icon for `kind` at the small-icon size of `dpi`, scaled down
// from a larger one rather than up
// (https://learn.microsoft.com/en-us/windows/win32/api/commctrl/nf-commctrl-loadiconwithscaledown);
// found at run time, as task dialogs are. Null when there is none.
HICON kindIcon(BarKind kind, UINT dpi) {
    const auto load = commonControl<LoadIconFunction>("LoadIconWithScaleDown");
    if (!load) return nullptr;
    const PCWSTR name = kind == BarKind::info ? IDI_INFORMATION : kind == BarKind::warning ? IDI_WARNING : IDI_ERROR;
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    HICON icon = nullptr;
    return SUCCEEDED(load(nullptr, name, size, size, &icon)) ? icon : nullptr;
}

}  // namespace

// The Linux window's colours, so that a bar reads the same on both; a
// contrast theme's own pair instead, the one it makes sure can be read.
BarColours barColours(BarKind kind) {
    if (highContrast()) return {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
    switch (kind) {
        case BarKind::info: return {RGB(0xDD, 0xE9, 0xF8), RGB(0x0D, 0x28, 0x46)};
        case BarKind::danger: return {RGB(0xF8, 0xD7, 0xD7), RGB(0x5C, 0x0A, 0x0A)};
        case BarKind::warning: break;
    }
    return {RGB(0xFC, 0xEB, 0xC0), RGB(0x4A, 0x34, 0x00)};
}

// The message font as the system sets it for the monitor's DPI
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-systemparametersinfofordpi);
// the plain call answers for the DPI the process started with.
void NoticeBar::useFont(UINT dpi) {
    if (dpi == 0 || dpi == fontDpi_) return;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return;
    OwnedFont font(CreateFontIndirectW(&metrics.lfMessageFont));
    if (!font) return;
    const auto handle = reinterpret_cast<WPARAM>(font.get());
    SendMessageW(label_, WM_SETFONT, handle, TRUE);
    for (const HWND button : buttons_) SendMessageW(button, WM_SETFONT, handle, TRUE);
    if (close_) SendMessageW(close_, WM_SETFONT, handle, TRUE);
    // The controls use the new font from here on: the old one may go.
    font_ = std::move(font);
    fontDpi_ = dpi;
}

// WM_SETTINGCHANGE (text size: SPI_SETNONCLIENTMETRICS; contrast:
// SPI_SETHIGHCONTRAST), WM_THEMECHANGED and WM_SYSCOLORCHANGE come to the
// top-level window only
// (https://learn.microsoft.com/en-us/windows/win32/winmsg/wm-settingchange).
// The font is read again for the DPI it is laid out at; the colours, read as
// it paints, take effect on the repaint.
void NoticeBar::systemChanged() {
    fontDpi_ = 0;
    iconDpi_ = 0;
    if (bar_) RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void NoticeBar::useIcon(UINT dpi) {
    if (dpi == 0 || (image_ && dpi == iconDpi_ && kind_ == iconKind_)) return;
    OwnedIcon image(kindIcon(kind_, dpi));
    SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(image.get()), 0);
    image_ = std::move(image);
    iconDpi_ = dpi;
    iconKind_ = kind_;
}

// One brush at a time: the colours change with the kind and with the
// system's contrast setting.
HBRUSH NoticeBar::brush(COLORREF colour) {
    if (brush_ && colour == brushColour_) return brush_.get();
    OwnedBrush made(CreateSolidBrush(colour));
    if (!made) return brush_ ? brush_.get() : GetSysColorBrush(COLOR_WINDOW);
    brush_ = std::move(made);
    brushColour_ = colour;
    return brush_.get();
}

std::vector<HWND> NoticeBar::tabStops() const {
    std::vector<HWND> stops;
    if (!visible()) return stops;
    for (std::size_t i = 0; i < actions_.size() && i < buttons_.size(); ++i) stops.push_back(buttons_[i]);
    if (close_) stops.push_back(close_);
    return stops;
}

LRESULT CALLBACK NoticeBar::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = reinterpret_cast<NoticeBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        bar = static_cast<NoticeBar*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
    }
    if (!bar) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND: {
            RECT area{};
            GetClientRect(window, &area);
            FillRect(reinterpret_cast<HDC>(wParam), &area, bar->brush(barColours(bar->kind_).background));
            return 1;
        }
        // The label and the icon on the bar's colours; the buttons keep their
        // own, on the bar's colour round their corners.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const BarColours colours = barColours(bar->kind_);
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, colours.text);
            SetBkColor(dc, colours.background);
            return reinterpret_cast<LRESULT>(bar->brush(colours.background));
        }
        case WM_COMMAND: {
            const int id = static_cast<int>(LOWORD(wParam));
            if (id == closeButtonId && bar->closed_) {
                bar->hide();
                // The page takes the room back.
                bar->closed_();
                return 0;
            }
            const int index = id - firstButtonId;
            if (index >= 0 && static_cast<std::size_t>(index) < bar->actions_.size()) {
                // The action may show the bar anew or hide it.
                if (const auto run = bar->actions_[static_cast<std::size_t>(index)].run) run();
                return 0;
            }
            break;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void NoticeBar::show(HWND parent, const std::string& text, std::vector<NoticeAction> actions, BarKind kind) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!bar_) {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = procedure;
        info.hInstance = instance;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.lpszClassName = noticeClass;
        RegisterClassExW(&info);  // fails harmlessly for the second bar
        // A container of controls: Tab and the dialog keys reach its buttons.
        bar_ = CreateWindowExW(WS_EX_CONTROLPARENT, noticeClass, widen(name_).c_str(), WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                               0, 0, parent, nullptr, instance, this);
        icon_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, 0, 0, 0, 0, bar_,
                                nullptr, instance, nullptr);
        label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0, 0, 0, 0, bar_,
                                 nullptr, instance, nullptr);
        if (closed_) {
            close_ = CreateWindowExW(0, L"BUTTON", widen(texts::closeBar).c_str(),
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, bar_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(closeButtonId)), instance, nullptr);
        }
        useFont(GetDpiForWindow(parent));
    }
    while (buttons_.size() < actions.size()) {
        const int id = firstButtonId + static_cast<int>(buttons_.size());
        const HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, bar_,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (font_) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
        buttons_.push_back(button);
        // Tab reaches the close button after the actions.
        if (close_) SetWindowPos(close_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    SetWindowTextW(label_, widen(text).c_str());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        SetWindowTextW(buttons_[i], i < actions.size() ? widen(actions[i].label).c_str() : L"");
        ShowWindow(buttons_[i], i < actions.size() ? SW_SHOW : SW_HIDE);
    }
    actions_ = std::move(actions);
    kind_ = kind;
    useIcon(GetDpiForWindow(bar_));
    ShowWindow(bar_, SW_SHOW);
    // The colours change with the kind.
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
    useIcon(dpi);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    const int margin = scaled(8);
    const int width = client.right - client.left;
    WindowDc dc(bar_);
    dc.select(font_.get());
    // Tall enough for the text at the size the user chose.
    TEXTMETRICW metrics{};
    const int textHeight = GetTextMetricsW(dc.get(), &metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    const int height = std::max(scaled(40), textHeight + 2 * margin);
    MoveWindow(bar_, client.left, client.top, width, height, TRUE);
    // Buttons from the right, each as wide as its label needs: the actions,
    // then the close button last.
    std::vector<std::pair<HWND, std::wstring>> shown;
    for (std::size_t i = 0; i < actions_.size(); ++i) shown.emplace_back(buttons_[i], widen(actions_[i].label));
    if (close_) shown.emplace_back(close_, widen(texts::closeBar));
    int right = width - margin;
    {
        for (auto button = shown.rbegin(); button != shown.rend(); ++button) {
            const std::wstring& label = button->second;
            SIZE text{};
            GetTextExtentPoint32W(dc.get(), label.c_str(), static_cast<int>(label.size()), &text);
            const int buttonWidth = std::max(scaled(120), static_cast<int>(text.cx) + scaled(24));
            right -= buttonWidth;
            MoveWindow(button->first, right, margin / 2, buttonWidth, height - margin, TRUE);
            right -= margin;
        }
    }
    const int iconSize = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    MoveWindow(icon_, margin, (height - iconSize) / 2, iconSize, iconSize, TRUE);
    const int textLeft = margin + iconSize + margin;
    MoveWindow(label_, textLeft, 0, std::max(0, right - textLeft), height, TRUE);
    return height;
}

}  // namespace shell::win32
