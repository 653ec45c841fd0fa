// The runtime's download and installation take minutes: they run on a
// thread of their own while a task dialog shows what is happening, its own
// loop keeping the program responsive.

#include <windows.h>
// Needs the types windows.h defines.
#include <commctrl.h>

#include <memory>
#include <mutex>
#include <thread>

#include "com_handles.h"
#include "install_progress.h"
#include "win32_common_controls.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

// Shared by the dialog and the worker, which may outlive a cancelled dialog.
struct Progress {
    std::mutex mutex;
    InstallStage stage = InstallStage::Downloading;
    bool done = false;
    Error result;
    InstallStage shown = InstallStage::Downloading;
};

HRESULT CALLBACK onDialog(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto* progress = reinterpret_cast<Progress*>(data);
    switch (notification) {
        case TDN_CREATED:
            SendMessageW(dialog, TDM_SET_PROGRESS_BAR_MARQUEE, TRUE, 0);
            SetForegroundWindow(dialog);
            break;
        case TDN_TIMER: {
            const std::lock_guard lock(progress->mutex);
            if (progress->done) {
                SendMessageW(dialog, TDM_CLICK_BUTTON, IDCANCEL, 0);
            } else if (progress->stage != progress->shown) {
                progress->shown = progress->stage;
                const std::wstring text = widen(installStageText(progress->stage));
                SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT, reinterpret_cast<LPARAM>(text.c_str()));
            }
            break;
        }
        default: break;
    }
    return S_OK;
}

}  // namespace

std::string installStageText(InstallStage stage) {
    switch (stage) {
        case InstallStage::Downloading: return "Stahuje se Microsoft Edge WebView2 Runtime…";
        case InstallStage::Verifying: return "Ověřuje se podpis instalačního programu…";
        case InstallStage::Installing: return "Instaluje se Microsoft Edge WebView2 Runtime…";
    }
    return {};
}

Error runWithProgress(const std::string& title, const InstallWork& work) {
    const TaskDialogFunction show = taskDialog();
    if (!show) {
        const ComApartment apartment;
        return work([](InstallStage) {});
    }

    auto progress = std::make_shared<Progress>();
    std::thread([progress, work] {
        // The work starts the installer through the shell, which needs COM.
        const ComApartment apartment;
        Error result = work([progress](InstallStage stage) {
            const std::lock_guard lock(progress->mutex);
            progress->stage = stage;
        });
        const std::lock_guard lock(progress->mutex);
        progress->result = std::move(result);
        progress->done = true;
    }).detach();

    const std::wstring caption = widen(title);
    const std::wstring heading = widen("Instalace Microsoft Edge WebView2 Runtime");
    const std::wstring content = widen(installStageText(InstallStage::Downloading));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_SHOW_MARQUEE_PROGRESS_BAR | TDF_CALLBACK_TIMER | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainInstruction = heading.c_str();
    config.pszContent = content.c_str();
    config.pfCallback = onDialog;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(progress.get());
    if (FAILED(show(&config, nullptr, nullptr, nullptr))) {
        // No dialog: the work still finishes, unseen.
        while (true) {
            {
                const std::lock_guard lock(progress->mutex);
                if (progress->done) return progress->result;
            }
            Sleep(100);
        }
    }
    const std::lock_guard lock(progress->mutex);
    // Closed before the work ended: the user gave up waiting.
    if (!progress->done) return "instalace WebView2 Runtime byla zrušena";
    return progress->result;
}

}  // namespace shell::win32
