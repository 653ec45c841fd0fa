// A page's prompt(): its message, a line to type in, "OK" and "Zrušit".

#include <windows.h>

#include "win32_prompt_dialog.h"

#include <cstring>
#include <vector>

#include "question_layout.h"

namespace shell::win32 {
namespace {

struct PromptState {
    const std::wstring* initial;
    std::wstring typed;
    bool blocked = true;  // for questions::inputDelay after it shows
};

constexpr UINT_PTR inputTimer = 1;

// For a moment after it shows the prompt takes no answer, as our other
// questions: a key or a click meant for the page, already on its way, finds
// its buttons disabled, its field read-only, Enter and Escape ignored.
void blockInput(HWND dialog, bool blocked) {
    EnableWindow(GetDlgItem(dialog, IDOK), !blocked);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), !blocked);
    SendMessageW(GetDlgItem(dialog, promptFieldId), EM_SETREADONLY, blocked, 0);
}

// A dialog template in memory: the header, then each control on a DWORD
// boundary, texts as UTF-16 with their terminators.
class DialogTemplate {
public:
    // Call once, before any control(). `controls` must equal the number of control() calls that
    // follow, and `style` must include DS_SETFONT, or the point size and typeface written here
    // would be read as something else.
    void header(DWORD style, WORD controls, short cx, short cy, const std::wstring& title) {
        DLGTEMPLATE head{};
        head.style = style;
        head.cdit = controls;
        head.cx = cx;
        head.cy = cy;
        put(&head, sizeof head);
        word(0);  // no menu
        word(0);  // the standard dialog class
        text(title);
        word(9);  // point size, for DS_SETFONT
        text(L"Segoe UI");
    }
    void control(DWORD style, short x, short y, short cx, short cy, WORD id, WORD kind, const std::wstring& label) {
        align();
        DLGITEMTEMPLATE item{};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        put(&item, sizeof item);
        // 0xFFFF marks the next word as a predefined class's atom, not the start of a class name.
        word(0xFFFF);
        word(kind);
        text(label);
        word(0);  // no creation data
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void put(const void* data, std::size_t size) {
        const auto* from = static_cast<const char*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    void word(WORD value) { put(&value, sizeof value); }
    void text(const std::wstring& value) { put(value.c_str(), (value.size() + 1) * sizeof(wchar_t)); }
    // With a one-letter title the header ends at byte 46, so two zeros move the first control to
    // 48.
    void align() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    // DWORD-aligned storage.
    std::vector<char> bytes_;
};

constexpr WORD buttonClass = 0x0080, editClass = 0x0081, staticClass = 0x0082;

INT_PTR CALLBACK promptProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<PromptState*>(lParam);
            const HWND field = GetDlgItem(dialog, promptFieldId);
            SetWindowTextW(field, state->initial->c_str());
            SendMessageW(field, EM_SETSEL, 0, -1);
            SetFocus(field);
            blockInput(dialog, true);
            SetTimer(dialog, inputTimer, static_cast<UINT>(questions::inputDelay.count()), nullptr);
            return FALSE;  // the focus is set
        }
        case WM_TIMER:
            if (wParam != inputTimer) break;
            KillTimer(dialog, inputTimer);
            state->blocked = false;
            blockInput(dialog, false);
            SetFocus(GetDlgItem(dialog, promptFieldId));
            return TRUE;
        case WM_COMMAND:
            if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && state->blocked) return TRUE;
            if (LOWORD(wParam) == IDOK) {
                const HWND field = GetDlgItem(dialog, promptFieldId);
                std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
                typed.resize(
                    static_cast<std::size_t>(GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
                state->typed = std::move(typed);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default: break;
    }
    return FALSE;
}

}  // namespace

std::optional<std::wstring> runPromptDialog(HWND owner, const std::wstring& title, const std::wstring& message,
                                            const std::wstring& initial) {
    DialogTemplate layout;
    layout.header(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 4, 260, 96, title);
    layout.control(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 10, 8, 240, 36, 0xFFFF, staticClass, message);
    layout.control(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 50, 240, 14, promptFieldId, editClass, L"");
    layout.control(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 74, 50, 14, IDOK, buttonClass, L"OK");
    layout.control(BS_PUSHBUTTON | WS_TABSTOP, 200, 74, 50, 14, IDCANCEL, buttonClass, L"Zrušit");
    PromptState state{&initial, {}, true};
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), owner, promptProcedure,
                                                   reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return std::nullopt;
    return state.typed;
}

}  // namespace shell::win32
