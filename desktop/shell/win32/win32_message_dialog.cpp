#include <windows.h>

#include "win32_message_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "menu_access_keys.h"
#include "question_layout.h"
#include "shell_texts.h"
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

// What the dialog's callback keeps: where to say the dialog shows, and
// whether it still ignores the user (questions::inputDelay).
struct DialogState {
    HWND* shown = nullptr;
    int buttons = 0;
    bool blocked = false;
    int defaultButton = 0;
};

void enableButtons(HWND dialog, const DialogState& state, bool enable) {
    for (int id = firstButton; id < firstButton + state.buttons; ++id) {
        SendMessageW(dialog, TDM_ENABLE_BUTTON, static_cast<WPARAM>(id), enable);
    }
}

// A question with no window of ours to sit on comes to the front once; it
// is never put above every other program's windows for good. For a moment
// after it shows it takes no answer: a click or a key meant for the page,
// already on its way, lands on disabled buttons, and Escape is ignored.
// A close that does not come from Escape (the window going, or the page
// answering) still ends it at once.
HRESULT CALLBACK guardDialog(HWND dialog, UINT notification, WPARAM wParam, LPARAM, LONG_PTR data) {
    auto* state = reinterpret_cast<DialogState*>(data);
    switch (notification) {
        case TDN_CREATED:
            if (state->shown) *state->shown = dialog;
            if (!GetWindow(dialog, GW_OWNER)) SetForegroundWindow(dialog);
            if (state->blocked) enableButtons(dialog, *state, false);
            break;
        case TDN_TIMER:
            // wParam: milliseconds since the dialog was created.
            if (state->blocked && wParam >= static_cast<WPARAM>(questions::inputDelay.count())) {
                state->blocked = false;
                enableButtons(dialog, *state, true);
                // Disabling took the focus from the default button; Enter and Space find it there again.
                if (const HWND button = GetDlgItem(dialog, state->defaultButton)) {
                    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
                }
            }
            break;
        case TDN_BUTTON_CLICKED: {
            if (!state->blocked) break;
            const int id = static_cast<int>(wParam);
            if (id >= firstButton && id < firstButton + state->buttons) return S_FALSE;
            if (id == IDCANCEL && GetKeyState(VK_ESCAPE) < 0) return S_FALSE;
            break;
        }
        case TDN_DESTROYED:
            if (state->shown) *state->shown = nullptr;
            break;
        default: break;
    }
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
    // A long message shows its first lines; the rest unfolds below them, so
    // the dialog never outgrows the screen with its buttons out of reach.
    const questions::MessageCut cut = questions::cutMessage(options.message);
    std::wstring message = widen(cut.shown);
    while (!cut.rest.empty() && !message.empty() && message.back() == L'\n') message.pop_back();
    const std::wstring rest = widen(cut.rest);
    const std::wstring unfold = widen(texts::showWholeMessage);
    const std::wstring fold = widen(texts::showLessMessage);
    const std::wstring opens = widen(questions::opensPageLine(options));
    // The buttons keep their ids by their place in the options; the default sits on the right.
    // Each button answers to Alt and a letter of its own, as the menu's entries do.
    std::vector<std::wstring> labels;
    const std::vector<std::optional<std::size_t>> keys = menuAccessKeys(options.buttons);
    for (std::size_t i = 0; i < options.buttons.size(); ++i)
        labels.push_back(widen(markAccessKey(options.buttons[i], keys[i], '&')));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (const std::size_t i : questions::buttonOrder(options)) {
        buttons.push_back({firstButton + static_cast<int>(i), labels[i].c_str()});
    }
    DialogState state{shown, static_cast<int>(buttons.size()), !buttons.empty()};

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Escape and the close box give the cancel button's answer.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW | TDF_CALLBACK_TIMER;
    // The title stays the window's too: the user finds the box by it in the taskbar.
    config.pszWindowTitle = title.c_str();
    if (asks(options)) {
        config.pszMainInstruction = title.c_str();
        if (!message.empty()) config.pszContent = message.c_str();
    } else {
        config.pszContent = message.c_str();
    }
    if (!rest.empty() && config.pszContent) {
        config.pszExpandedInformation = rest.c_str();
        config.pszCollapsedControlText = unfold.c_str();
        config.pszExpandedControlText = fold.c_str();
    }
    // The host of the page the agreeing button opens, below the message and whatever unfolds of it.
    if (!opens.empty()) config.pszFooter = opens.c_str();
    config.pszMainIcon = iconFor(options.kind);
    config.pfCallback = guardDialog;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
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
        state.defaultButton = config.nDefaultButton;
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
