#include <windows.h>

#include "win32_message_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "win32_common_controls.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

constexpr int firstButton = 100;

PCWSTR iconFor(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning: return TD_WARNING_ICON;
        case DialogKind::Failure: return TD_ERROR_ICON;
        case DialogKind::Question: return nullptr;  // a question asks without one
        case DialogKind::Info: break;
    }
    return TD_INFORMATION_ICON;
}

// A question asks its title as the main instruction, the message below it
// as its details, as the Linux window does; an information box says only
// its message.
bool asks(const DialogOptions& options) { return options.kind != DialogKind::Info && !options.title.empty(); }

// A question with no window of ours to sit on comes to the front once; it
// is never put above every other program's windows for good.
HRESULT CALLBACK comeForward(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto* shown = reinterpret_cast<HWND*>(data);
    if (notification == TDN_CREATED) {
        if (shown) *shown = dialog;
        if (!GetWindow(dialog, GW_OWNER)) SetForegroundWindow(dialog);
    }
    if (notification == TDN_DESTROYED && shown) *shown = nullptr;
    return S_OK;
}

// What became of a dialog: the button pressed, by its place among the
// options' buttons; none when cancelled, closed with its owner or shown
// without buttons of its own.
struct Pressed {
    std::optional<std::size_t> button;
    Error err;
};

Pressed showDialog(HWND owner, const DialogOptions& options, HWND* shown) {
    const TaskDialogFunction show = taskDialog();
    if (!show) return {{}, "task dialogs are not available"};

    const std::wstring title = widen(options.title);
    const std::wstring message = widen(options.message);
    std::vector<std::wstring> labels;
    for (const std::string& label : options.buttons) labels.push_back(widen(label));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        buttons.push_back({firstButton + static_cast<int>(i), labels[i].c_str()});
    }

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Escape and the close box give the cancel button's answer.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    // The title stays the window's too: the user finds the box by it in the taskbar.
    config.pszWindowTitle = title.c_str();
    if (asks(options)) {
        config.pszMainInstruction = title.c_str();
        if (!message.empty()) config.pszContent = message.c_str();
    } else {
        config.pszContent = message.c_str();
    }
    config.pszMainIcon = iconFor(options.kind);
    config.pfCallback = comeForward;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(shown);
    if (buttons.empty()) {
        // Without labels the box is a plain acknowledgement answered "Ok".
        config.dwCommonButtons = TDCBF_OK_BUTTON;
    } else {
        config.pButtons = buttons.data();
        config.cButtons = static_cast<UINT>(buttons.size());
        const auto position = std::find(options.buttons.begin(), options.buttons.end(), options.defaultButton);
        config.nDefaultButton =
            firstButton +
            (position == options.buttons.end() ? 0 : static_cast<int>(position - options.buttons.begin()));
    }

    int pressed = 0;
    const HRESULT result = show(&config, &pressed, nullptr, nullptr);
    if (FAILED(result)) return {{}, "the dialog cannot be shown"};
    if (pressed >= firstButton && pressed < firstButton + static_cast<int>(buttons.size())) {
        return {static_cast<std::size_t>(pressed - firstButton), {}};
    }
    return {};
}

}  // namespace

DialogAnswer runMessageDialog(HWND owner, const DialogOptions& options, HWND* shown) {
    const Pressed pressed = showDialog(owner, options, shown);
    if (!pressed.err.empty()) return {{}, pressed.err};
    if (options.buttons.empty()) return {"Ok", {}};
    if (pressed.button) return {options.buttons[*pressed.button], {}};
    // Cancelled, or closed with its owner.
    return {options.cancelButton, {}};
}

std::optional<std::size_t> answeredButton(HWND owner, const DialogOptions& options, HWND* shown) {
    const Pressed pressed = showDialog(owner, options, shown);
    if (!pressed.err.empty() || options.buttons.empty()) return std::nullopt;
    if (pressed.button) return pressed.button;
    const auto cancel = std::find(options.buttons.begin(), options.buttons.end(), options.cancelButton);
    if (cancel == options.buttons.end()) return std::nullopt;
    return static_cast<std::size_t>(cancel - options.buttons.begin());
}

}  // namespace shell::win32
