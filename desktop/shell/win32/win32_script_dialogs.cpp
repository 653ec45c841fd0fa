// A page's alert, confirm and prompt, asked with our own dialogs: the
// runtime's are turned off so that beforeunload comes to the window. The
// window asks from its loop and completes the event's deferral after.

#include <windows.h>

#include "win32_script_dialogs.h"

#include "com_handles.h"
#include "win32_message_dialog.h"
#include "win32_prompt_dialog.h"
#include "win32_text.h"

namespace shell::win32 {

bool answerScriptDialog(HWND owner, const std::string& title, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind)) || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) return false;
    CoTaskString message;
    args->get_Message(message.put());
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
        CoTaskString initial;
        args->get_DefaultText(initial.put());
        const auto typed =
            runPromptDialog(owner, widen(title), std::wstring(message.view()), std::wstring(initial.view()));
        if (typed) {
            args->put_ResultText(typed->c_str());
            args->Accept();
        }
        return true;
    }
    const bool confirm = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
    const DialogOptions dialog{
        .kind = confirm ? DialogKind::Question : DialogKind::Info,
        .title = title,
        .message = narrow(message.view()),
        .buttons = confirm ? std::vector<std::string>{"OK", "Zrušit"} : std::vector<std::string>{"OK"},
        .defaultButton = "OK",
        .cancelButton = confirm ? "Zrušit" : "OK",
        .icon = {},
    };
    // "OK" first; not accepting is the page's "Zrušit".
    if (agreed(owner, dialog)) args->Accept();
    return true;
}

}  // namespace shell::win32
