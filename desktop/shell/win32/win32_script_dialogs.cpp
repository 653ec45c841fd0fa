// A page's alert, confirm and prompt, asked with our own dialogs: the
// runtime's are turned off so that beforeunload comes to the window. The
// window asks from its loop and completes the event's deferral after.

#include <windows.h>

#include "win32_script_dialogs.h"

#include "com_handles.h"
#include "script_dialog.h"
#include "shell_texts.h"
#include "win32_message_dialog.h"
#include "win32_prompt_dialog.h"
#include "win32_text.h"

namespace shell::win32 {

// The args' Uri names the document of the frame that asks, not the top
// page's
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs#get_uri).
// A dialog refused is completed unaccepted: alert returns, confirm answers
// false, prompt null.
bool answerScriptDialog(HWND owner, std::wstring_view topPage, bool acted,
                        ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind)) || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) return false;
    CoTaskString frame;
    const std::string frameUri = SUCCEEDED(args->get_Uri(frame.put())) ? narrow(frame.view()) : std::string();
    const std::string topUri = narrow(topPage);
    const ScriptDialogDecision decision =
        decideScriptDialog({.frameOrigin = frameUri, .topOrigin = topUri, .userGesture = acted});
    if (!decision.show) return true;

    CoTaskString message;
    args->get_Message(message.put());
    const ScriptDialogKind shown = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT    ? ScriptDialogKind::Prompt
                                   : kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ? ScriptDialogKind::Confirm
                                                                                     : ScriptDialogKind::Alert;
    const DialogOptions dialog = texts::scriptDialog(shown, decision.host, narrow(message.view()));
    if (shown == ScriptDialogKind::Prompt) {
        CoTaskString initial;
        args->get_DefaultText(initial.put());
        const auto typed =
            runPromptDialog(owner, widen(dialog.title), std::wstring(message.view()), std::wstring(initial.view()));
        if (typed) {
            args->put_ResultText(typed->c_str());
            args->Accept();
        }
        return true;
    }
    // "OK" first; not accepting is the page's "Zrušit".
    if (agreed(owner, dialog)) args->Accept();
    return true;
}

}  // namespace shell::win32
