// The check for the web-view runtime before the window opens, and its
// installation with the user's consent.

#include <windows.h>

#include "runtime_install.h"

#include <shellapi.h>

#include <string>

#include "http_get.h"
#include "signature_check.h"
#include "win32_message_dialog.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

// The runtime's publisher signs its online installer with this name.
constexpr std::wstring_view installerSigner = L"Microsoft Corporation";
constexpr const char* installerUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The label is also the value ensureRuntime looks for in the dialog's answer, so the button and
// that comparison must keep sharing this constant.
constexpr const char* installLabel = "Nainstalovat";
constexpr const char* quitLabel = "Ukončit";

std::string minimumText() { return narrow(minimumRuntimeVersion); }

// An empty `installed` means no version was reported, and the message then says the runtime is
// missing; otherwise it names the version found, so the user sees why an existing runtime is not
// enough.
DialogOptions installQuestion(const std::string& title, const std::wstring& installed) {
    std::string message =
        "Aplikace potřebuje Microsoft Edge WebView2 Runtime ve verzi " + minimumText() + " nebo novější.";
    message += installed.empty() ? " V\u00A0počítači není nainstalován."
                                 : " V\u00A0počítači je jen verze " + narrow(installed) + ".";
    message += "\n\nStáhnout ho od společnosti Microsoft a\u00A0nainstalovat?";
    return {.kind = DialogKind::Question,
            .title = title,
            .message = message,
            .buttons = {installLabel, quitLabel},
            .defaultButton = installLabel,
            .cancelButton = quitLabel,
            .icon = {}};
}

// Closes the handle it owns when it goes out of scope. Failure has two forms in Win32: CreateFileW
// returns INVALID_HANDLE_VALUE, other calls return null, so valid() tests for both and the
// destructor closes neither.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A folder of our own under %TEMP% for the downloaded installer, removed
// with everything in it when it goes.
class ScratchFolder {
public:
    // Any failure leaves path_ empty, which valid() reports and the destructor takes as nothing to
    // remove.
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small. On
        // success the path ends with a backslash, so the folder name is appended directly.
        if (length == 0 || length > MAX_PATH) return;
        const std::wstring name = std::wstring(temp, length) + L"brikolt-runtime-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
        // A folder that already exists may belong to someone else.
        if (CreateDirectoryW(name.c_str(), nullptr)) path_ = name;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (path_.empty()) return;
        // The file goes first, because RemoveDirectoryW removes only an empty folder.
        DeleteFileW(file().c_str());
        RemoveDirectoryW(path_.c_str());
    }
    bool valid() const { return !path_.empty(); }
    std::wstring file() const { return path_ + L"\\MicrosoftEdgeWebview2Setup.exe"; }

private:
    std::wstring path_;
};

[[nodiscard]] Error writeFile(const std::wstring& path, const std::string& bytes) {
    // CREATE_NEW fails if the file already exists instead of overwriting it, and share mode 0
    // keeps others from opening it during the write. The handle closes on return, which the caller
    // needs before it can reopen the file without write sharing.
    const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return "soubor nelze vytvořit";
    DWORD written = 0;
    // A short write counts as a failure too, so a truncated program is never passed on.
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        return "soubor nelze zapsat";
    }
    return {};
}

// Blocks until the installer ends or `timeout` passes, and returns an empty error only for exit
// code 0. The calling thread should already have COM set up, since the shell does the launching.
[[nodiscard]] Error runInstaller(const std::wstring& file, std::chrono::milliseconds timeout) {
    // The shell asks for elevation when the installer needs it.
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    // NOCLOSEPROCESS returns the process handle to wait on, NOASYNC suits a thread that runs no
    // message loop, and FLAG_NO_UI leaves error reporting to the text returned here.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"open";
    run.lpFile = file.c_str();
    run.lpParameters = L"/silent /install";
    run.nShow = SW_SHOWNORMAL;
    // The call can succeed without starting a new process; hProcess is then null and there is
    // nothing to wait for.
    if (!ShellExecuteExW(&run) || !run.hProcess) {
        return "instalační program nelze spustit (" + std::to_string(GetLastError()) + ")";
    }
    const Handle process(run.hProcess);
    // Running out of time ends only the wait: closing the handle does not stop the installer.
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return "instalace nedoběhla včas";
    }
    // Starts as a failure code, so an exit code that cannot be read is not taken for success.
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) return "instalace skončila s\u00A0kódem " + std::to_string(code);
    return {};
}

// Runs download, save, signature check and launch in that order, reporting each stage before it
// starts; the first error ends the work and nothing after it runs.
[[nodiscard]] Error downloadAndInstall(const InstallOptions& install, const StageReport& report) {
    report(InstallStage::Downloading);
    const brikolt::HttpReply reply =
        brikolt::httpGet(install.bootstrapperUrl,
                         {.timeout = install.downloadTimeout, .maxBody = install.maxDownload, .maxRequests = 10});
    if (!reply.err.empty()) return "instalační program WebView2 Runtime nelze stáhnout: " + reply.err;
    if (reply.status != 200) {
        return "instalační program WebView2 Runtime nelze stáhnout: stav " + std::to_string(reply.status);
    }
    // A body that reaches the limit counts as incomplete: with the default of 32 << 20, 33554431
    // bytes pass and 33554432 are refused.
    if (reply.body.empty() || reply.body.size() >= install.maxDownload) {
        return "instalační program WebView2 Runtime nelze stáhnout: neúplná data";
    }

    // Declared before the `pinned` handle and therefore destroyed after it. The order matters,
    // because `pinned` does not share deletion and the file could not be removed while it is open.
    const ScratchFolder folder;
    if (!folder.valid()) return "instalační program WebView2 Runtime nelze uložit";
    const std::wstring file = folder.file();
    if (Error err = writeFile(file, reply.body); !err.empty()) {
        return "instalační program WebView2 Runtime nelze uložit: " + err;
    }
    // Held open without write sharing, so the file that was checked is the
    // file that runs.
    const Handle pinned(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pinned.valid()) return "instalační program WebView2 Runtime nelze otevřít";
    report(InstallStage::Verifying);
    // Without a verify function the file is refused, so leaving the option empty does not skip the
    // check.
    if (Error err = install.verify ? install.verify(file) : Error("chybí kontrola podpisu"); !err.empty()) {
        return "instalační program WebView2 Runtime odmítnut: " + err;
    }
    report(InstallStage::Installing);
    if (Error err = runInstaller(file, install.installTimeout); !err.empty()) {
        return "WebView2 Runtime se nepodařilo nainstalovat: " + err;
    }
    return {};
}

}  // namespace

InstallOptions defaultInstallOptions() {
    InstallOptions install;
    install.bootstrapperUrl = installerUrl;
    install.ask = [](const DialogOptions& dialog) { return runMessageDialog(nullptr, dialog); };
    install.verify = [](const std::wstring& file) { return verifySigner(file, installerSigner); };
    install.progress = runWithProgress;
    return install;
}

Error ensureRuntime(const WebViewRuntime& runtime, const InstallOptions& install, const std::string& title) {
    // The loader itself cannot be used, so the user is not asked about an installation.
    if (!runtime.unavailable.empty()) return runtime.unavailable;
    const std::wstring installed = runtime.installedVersion ? runtime.installedVersion() : std::wstring();
    if (versionAtLeast(installed, minimumRuntimeVersion)) return {};

    // With no way to ask, the answer carries an error and is handled below like a refusal: nothing
    // is downloaded without consent.
    const DialogAnswer answer =
        install.ask ? install.ask(installQuestion(title, installed)) : DialogAnswer{{}, "no dialog"};
    const Error missing = "chybí Microsoft Edge WebView2 Runtime ve verzi " + minimumText() + " nebo novější";
    if (!answer.err.empty() || answer.answer != installLabel) return missing;

    // The worker gets its own copy: a cancelled wait leaves it running.
    const InstallWork work = [install](const StageReport& report) { return downloadAndInstall(install, report); };
    // Without a progress function the work runs on the calling thread and its stage reports are
    // dropped.
    const Error err = install.progress ? install.progress(title, work) : work([](InstallStage) {});
    if (!err.empty()) return err;
    // The version is read again because the installer's exit code alone does not prove that a new
    // enough runtime can now be found.
    const std::wstring after = runtime.installedVersion ? runtime.installedVersion() : std::wstring();
    if (!versionAtLeast(after, minimumRuntimeVersion)) return missing + " ani po instalaci";
    return {};
}

}  // namespace shell::win32
