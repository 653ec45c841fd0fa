// The check for the web-view runtime before the window opens: a fake
// runtime, the installer fetched from a loopback server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "loopback_server.h"
#include "runtime_install.h"
#include "signature_check.h"
#include "win32_message_dialog.h"
#include "win32_text.h"

namespace {

using shell::win32::InstallOptions;
using shell::win32::WebViewRuntime;

// The whole error when the runtime is missing or too old. The version in it is the lowest
// accepted: the cases below refuse 122.0.2365.45 and take 122.0.2365.46. One case appends " ani po
// instalaci" to it, so the text must stay usable as a beginning.
const std::string missingError = "chybí Microsoft Edge WebView2 Runtime ve verzi 122.0.2365.46 nebo novější";

// Resolved against the folder of the running test program, not the working directory, so the tests
// can be started from anywhere.
std::filesystem::path besideMe(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

// Binary mode keeps line-end bytes as they are, which an executable needs. A file that cannot be
// opened gives an empty string, not an error.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A runtime whose version changes once an installer has run.
struct Machine {
    std::wstring version;
    std::wstring afterInstall;
    WebViewRuntime runtime() {
        WebViewRuntime r;
        // Reads the version at each call, so a later change to the field is seen. It holds a
        // pointer to this Machine, which must outlive the runtime made from it.
        r.installedVersion = [this] { return version; };
        return r;
    }
};

struct Asked {
    int times = 0;
    shell::DialogOptions last;
};

// Every question gets the same answer and is recorded in asked, which is held by reference and
// must outlive the returned options.
InstallOptions options(Asked& asked, const std::string& answer, const std::string& url) {
    InstallOptions install;
    install.bootstrapperUrl = url;
    install.downloadTimeout = std::chrono::seconds(20);
    install.installTimeout = std::chrono::seconds(60);
    install.ask = [&asked, answer](const shell::DialogOptions& dialog) {
        ++asked.times;
        asked.last = dialog;
        // The second member is the dialog's error. Left empty it means the dialog was shown and
        // answered.
        return shell::DialogAnswer{answer, {}};
    };
    // The real signer check. A test that wants the fake installer accepted has to replace it.
    install.verify = [](const std::wstring& file) {
        return shell::win32::verifySigner(file, L"Microsoft Corporation");
    };
    return install;
}

TEST(RuntimeCheck, VersionComparison) {
    struct Case {
        std::wstring version;
        bool enough;
    };
    const std::vector<Case> cases = {
        {L"94.0.992.31", true},   {L"94.0.992.30", false},
        {L"94.0.1000.0", true},   {L"120.0.2210.91", true},
        {L"93.9.9999.99", false}, {L"94.0.992", false},
        {L"94.0.992.31.1", true}, {L"", false},
        {L"abc", false},          {L"120.0.2210.91 canary", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::win32::versionAtLeast(c.version, L"94.0.992.31"), c.enough) << shell::win32::narrow(c.version);
    }
}

// The lowest accepted version itself passes. The scripted answer would agree to install, so a
// count of 0 shows that the question was never put.
TEST(RuntimeCheck, AnInstalledRuntimeAsksNothing) {
    for (const std::wstring version : {L"122.0.2365.46", L"131.0.2903.70"}) {
        Machine machine{version, {}};
        Asked asked;
        EXPECT_EQ(shell::win32::ensureRuntime(machine.runtime(), options(asked, "Nainstalovat", "http://127.0.0.1:9/"),
                                              "Brikolt"),
                  "");
        EXPECT_EQ(asked.times, 0);
    }
}

// A version that is too old ends with the same error as a missing one; just the question's text
// tells the user which it is.
TEST(RuntimeCheck, DecliningEndsTheRunWithoutDownloading) {
    struct Case {
        std::wstring installed;
        std::string answer;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {L"", "Ukončit", "V\u00A0počítači není nainstalován."},
        // Older than the first runtime that keeps unsaved work on "Zůstat" and
        // filters workers' requests: offered the installation like a missing one.
        {L"94.0.992.31", "Ukončit", "V\u00A0počítači je jen verze 94.0.992.31."},
        {L"121.0.2277.128", "Ukončit", "V\u00A0počítači je jen verze 121.0.2277.128."},
        {L"122.0.2365.45", "Ukončit", "V\u00A0počítači je jen verze 122.0.2365.45."},
        {L"", "", "není nainstalován"},  // closed with Escape: the cancel answer
    };
    for (const Case& c : cases) {
        // The server would serve a download with status 200, so its empty request list shows that
        // none was tried.
        testing_support::LoopbackServer server(200, "MZ");
        Machine machine{c.installed, {}};
        Asked asked;
        const shell::Error err = shell::win32::ensureRuntime(
            machine.runtime(), options(asked, c.answer, server.url("/setup.exe")), "Brikolt");
        EXPECT_EQ(err, missingError);
        EXPECT_EQ(asked.times, 1);
        EXPECT_EQ(asked.last.title, "Brikolt");
        EXPECT_EQ(asked.last.buttons, (std::vector<std::string>{"Nainstalovat", "Ukončit"}));
        EXPECT_EQ(asked.last.defaultButton, "Nainstalovat");
        EXPECT_EQ(asked.last.cancelButton, "Ukončit");
        EXPECT_NE(asked.last.message.find(c.mentions), std::string::npos) << asked.last.message;
        EXPECT_TRUE(server.requests().empty());
    }
}

// The reason the loader is unavailable comes back word for word and takes precedence over the
// empty version, which would otherwise lead to the question.
TEST(RuntimeCheck, AMissingLoaderIsReportedWithoutAsking) {
    Machine machine{L"", {}};
    WebViewRuntime runtime = machine.runtime();
    runtime.unavailable = "chybí knihovna WebView2Loader.dll vedle programu";
    Asked asked;
    EXPECT_EQ(shell::win32::ensureRuntime(runtime, options(asked, "Nainstalovat", "http://127.0.0.1:9/"), "Brikolt"),
              runtime.unavailable);
    EXPECT_EQ(asked.times, 0);
    // The real loader, looked for beside this test program, where it is not.
    EXPECT_EQ(shell::win32::loaderRuntime().unavailable, runtime.unavailable);
}

// No URL and no verify are set here, as the run has to end before either is needed. The dialog's
// own error text does not reach the caller, who gets the same error as after a refusal.
TEST(RuntimeCheck, ADialogThatCannotShowCountsAsNo) {
    Machine machine{L"", {}};
    InstallOptions install;
    install.ask = [](const shell::DialogOptions&) { return shell::DialogAnswer{{}, "no dialog"}; };
    EXPECT_EQ(shell::win32::ensureRuntime(machine.runtime(), install, "Brikolt"), missingError);
}

TEST(RuntimeCheck, AFailedDownloadEndsTheRun) {
    testing_support::LoopbackServer server(404, "not here");
    Machine machine{L"", {}};
    Asked asked;
    const shell::Error err = shell::win32::ensureRuntime(
        machine.runtime(), options(asked, "Nainstalovat", server.url("/setup.exe")), "Brikolt");
    EXPECT_EQ(err, "instalační program WebView2 Runtime nelze stáhnout: stav 404");
    // Comparing the whole list also shows that a failed download is not tried again.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /setup.exe HTTP/1.1"});
}

TEST(RuntimeCheck, AnUnsignedInstallerNeverRuns) {
    // The fake installer is a real program, just not signed by the publisher.
    testing_support::LoopbackServer server(200, fileBytes(besideMe(L"fake_installer.exe")));
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "brikolt-installer-unsigned.txt";
    // A log left by an earlier run would look as if the installer had run.
    std::filesystem::remove(log);
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", log.c_str());
    Machine machine{L"", {}};
    Asked asked;
    const shell::Error err = shell::win32::ensureRuntime(
        machine.runtime(), options(asked, "Nainstalovat", server.url("/setup.exe")), "Brikolt");
    // Just the beginning is compared, as the rest is the reason given by the signer check.
    EXPECT_EQ(err.rfind("instalační program WebView2 Runtime odmítnut: ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists(log));
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", nullptr);
}

TEST(RuntimeCheck, AnAcceptedInstallerRunsAndTheRuntimeIsCheckedAgain) {
    struct Case {
        const wchar_t* exitStatus;
        std::wstring versionAfter;
        std::string err;
    };
    // In order: the installer succeeds and the version appears; it fails, and its exit code 3 goes
    // into the error; it reports success, yet the second look still finds no runtime.
    const std::vector<Case> cases = {
        {L"0", L"131.0.2903.70", ""},
        {L"3", L"", "WebView2 Runtime se nepodařilo nainstalovat: instalace skončila s\u00A0kódem 3"},
        {L"0", L"", missingError + " ani po instalaci"},
    };
    const std::string installer = fileBytes(besideMe(L"fake_installer.exe"));
    ASSERT_FALSE(installer.empty());
    for (const Case& c : cases) {
        testing_support::LoopbackServer server(200, installer);
        const std::filesystem::path log = std::filesystem::temp_directory_path() / "brikolt-installer-log.txt";
        // Needed before each case, because the version below depends on this file. With an old log
        // the first look would already find 131.0.2903.70, and nothing would be asked or
        // installed.
        std::filesystem::remove(log);
        SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", log.c_str());
        SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_EXIT", c.exitStatus);
        Machine machine{L"", {}};
        Asked asked;
        InstallOptions install = options(asked, "Nainstalovat", server.url("/setup.exe"));
        // Stands in for the publisher's signature, which no test file carries.
        std::wstring checked;
        // Accepts the file and keeps its path, so the test can later look for the download folder.
        install.verify = [&checked](const std::wstring& file) {
            checked = file;
            return shell::Error();
        };
        WebViewRuntime runtime = machine.runtime();
        // The log appears once the installer has run, so the new version shows up just then: the
        // first look gets the empty version and the one after the installation gets versionAfter.
        runtime.installedVersion = [&machine, &log, &c] {
            return std::filesystem::exists(log) ? c.versionAfter : machine.version;
        };
        EXPECT_EQ(shell::win32::ensureRuntime(runtime, install, "Brikolt"), c.err);
        std::wifstream logged(log);
        std::wstring commandLine;
        std::getline(logged, commandLine);
        EXPECT_NE(commandLine.find(L"/silent /install"), std::wstring::npos);
        // The download went into a folder of its own, which is gone again.
        EXPECT_FALSE(checked.empty());
        // An empty path would pass this check too, which is why the path is checked first.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(checked).parent_path()));
    }
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", nullptr);
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_EXIT", nullptr);
}

}  // namespace

namespace {

// The texts of a window and its children, as the user reads them.
std::wstring textsOf(HWND window) {
    // Reading a window of this process sends a message to the thread that owns it, so the dialog's
    // thread must be handling messages or this call waits. Texts longer than 511 characters are
    // cut.
    std::wstring texts;
    const auto add = [](HWND child, LPARAM data) -> BOOL {
        wchar_t text[512] = {};
        GetWindowTextW(child, text, 512);
        *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
        return TRUE;
    };
    // EnumChildWindows leaves out the window itself, so its title is added by hand.
    add(window, reinterpret_cast<LPARAM>(&texts));
    EnumChildWindows(window, add, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Polls every 20 ms. The last look after the deadline means the predicate runs at least once, and
// a thread that was held up past the deadline still gets a fair answer.
template <typename Predicate>
bool within(std::chrono::seconds time, Predicate predicate) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

// The work and the test take turns through step: the work sets 1 once it has reported the
// download, the test sets 2 once it has read that text, and release lets the work return.
TEST(RuntimeCheck, TheInstallationShowsItsProgressAndCanBeGivenUp) {
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "given up" : "waited for");
        std::atomic<int> step{0};
        std::atomic<bool> release{false};
        // Starts as a failure, so work that never asked for its apartment cannot pass the S_OK
        // check at the end.
        std::atomic<HRESULT> apartmentKnown{E_FAIL};
        std::atomic<APTTYPE> apartment{APTTYPE_CURRENT};
        // A title for each run, as the dialog is looked up by its caption and must not be mistaken
        // for the one before.
        const std::string title = giveUp ? "Brikolt zrušení" : "Brikolt průběh";
        std::future<shell::Error> done = std::async(std::launch::async, [&] {
            return shell::win32::runWithProgress(title, [&](const shell::win32::StageReport& report) {
                // The installer is started through the shell: COM, single-threaded, on this thread.
                APTTYPE type{};
                APTTYPEQUALIFIER qualifier{};
                apartmentKnown = CoGetApartmentType(&type, &qualifier);
                apartment = type;
                report(shell::win32::InstallStage::Downloading);
                // Set after the report, so a test that sees 1 knows the stage was already
                // announced. The wait that follows keeps the next stage from replacing the text
                // before it is read.
                step = 1;
                while (step < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                report(shell::win32::InstallStage::Installing);
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return shell::Error("instalace skončila s\u00A0kódem 5");
            });
        });
        const std::wstring caption = shell::win32::widen(title);
        HWND dialog = nullptr;
        ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
            dialog = FindWindowW(nullptr, caption.c_str());
            return dialog && IsWindowVisible(dialog) && step == 1;
        }));
        // The dialog answers while the work runs, and follows its stages.
        DWORD_PTR answer = 0;
        // WM_NULL changes nothing in the dialog. A result of 0 would mean that it hangs or gave no
        // answer within 5 seconds.
        EXPECT_NE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0);
        EXPECT_NE(textsOf(dialog).find(L"Stahuje se"), std::wstring::npos) << shell::win32::narrow(textsOf(dialog));
        step = 2;
        // Polled, since the work reports the new stage from its own thread some time after step
        // becomes 2.
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            return textsOf(dialog).find(L"Instaluje se") != std::wstring::npos;
        })) << shell::win32::narrow(textsOf(dialog));
        // The same message a press of the Cancel button sends. The work is still waiting for
        // release then, so runWithProgress has to return without it, with the cancelling error and
        // not the work's own.
        if (giveUp) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        if (!giveUp) release = true;
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(done.get(), giveUp ? "instalace WebView2 Runtime byla zrušena" : "instalace skončila s\u00A0kódem 5");
        // After giving up, the work is still in its loop and can end only now.
        release = true;
        EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return !IsWindow(dialog); }));
        EXPECT_EQ(apartmentKnown.load(), S_OK);
        // The first single-threaded apartment of a process is its main one.
        EXPECT_TRUE(apartment.load() == APTTYPE_STA || apartment.load() == APTTYPE_MAINSTA) << apartment.load();
    }
}

// Both revocation failures share one text and differ in the code alone. A missing signature has a
// text without a code, the other failures here read as an invalid signature with the status in
// hex, and success gives an empty text.
TEST(RuntimeCheck, AnUncheckableSignatureIsToldApartFromAWrongOne) {
    const std::vector<std::pair<LONG, std::string>> cases = {
        {ERROR_SUCCESS, ""},
        {TRUST_E_NOSIGNATURE, "bez podpisu"},
        {CERT_E_REVOCATION_FAILURE,
         "podpis nelze ověřit, servery pro kontrolu odvolání certifikátů nejsou dostupné (0x800B010E)"},
        {CRYPT_E_REVOCATION_OFFLINE,
         "podpis nelze ověřit, servery pro kontrolu odvolání certifikátů nejsou dostupné (0x80092013)"},
        {TRUST_E_BAD_DIGEST, "neplatný podpis (0x80096010)"},
        {CERT_E_UNTRUSTEDROOT, "neplatný podpis (0x800B0109)"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(shell::win32::signatureErrorText(status), text) << status;
}

}  // namespace
