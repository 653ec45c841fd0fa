// The check for the web-view runtime before the window opens: a fake
// runtime, the installer fetched from a loopback server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "loopback_server.h"
#include "win32_parts.h"

namespace {

using shell::win32::InstallOptions;
using shell::win32::WebViewRuntime;

// Compared as a whole, so a change to the minimum version or the wording has to be made here as
// well.
const std::string missingError = "chybí Microsoft Edge WebView2 Runtime ve verzi 94.0.992.31 nebo novější";

// Starts from the path of the running test program and not from the current folder, so the fake
// installer must lie beside the test program.
std::filesystem::path besideMe(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

// Binary mode keeps Windows from translating line ends, which would corrupt a program file. A file
// that cannot be opened gives an empty string.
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
        // Captures this and reads version at each call, so the Machine must outlive the runtime
        // and later changes to it are seen.
        r.installedVersion = [this] { return version; };
        return r;
    }
};

struct Asked {
    int times = 0;
    shell::DialogOptions last;
};

// Builds options whose dialog gives a fixed answer and records what was asked. The answer is
// copied into the lambda, but asked is held by reference and must outlive the options.
InstallOptions options(Asked& asked, const std::string& answer, const std::string& url) {
    InstallOptions install;
    install.bootstrapperUrl = url;
    install.downloadTimeout = std::chrono::seconds(20);
    install.installTimeout = std::chrono::seconds(60);
    install.ask = [&asked, answer](const shell::DialogOptions& dialog) {
        ++asked.times;
        asked.last = dialog;
        return shell::DialogAnswer{answer, {}};
    };
    // The real signature check. An empty error accepts the file, so a test that wants the fake
    // installer to run has to replace this.
    install.verify = [](const std::wstring& file) { return shell::win32::verifySigner(file, L"Microsoft Corporation"); };
    return install;
}

TEST(RuntimeCheck, VersionComparison) {
    struct Case {
        std::wstring version;
        bool enough;
    };
    const std::vector<Case> cases = {
        {L"94.0.992.31", true},   {L"94.0.992.30", false}, {L"94.0.1000.0", true},   {L"120.0.2210.91", true},
        {L"93.9.9999.99", false}, {L"94.0.992", false},    {L"94.0.992.31.1", true}, {L"", false},
        {L"abc", false},          {L"120.0.2210.91 canary", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::win32::versionAtLeast(c.version, L"94.0.992.31"), c.enough) << shell::win32::narrow(c.version);
    }
}

TEST(RuntimeCheck, AnInstalledRuntimeAsksNothing) {
    // The first version is exactly the minimum, the second is well above it.
    for (const std::wstring version : {L"94.0.992.31", L"131.0.2903.70"}) {
        Machine machine{version, {}};
        Asked asked;
        // The prepared answer would agree to an installation, so zero questions shows that the
        // version alone settled the matter.
        EXPECT_EQ(shell::win32::ensureRuntime(machine.runtime(), options(asked, "Nainstalovat", "http://127.0.0.1:9/"),
                                              "Brikolt"),
                  "");
        EXPECT_EQ(asked.times, 0);
    }
}

TEST(RuntimeCheck, DecliningEndsTheRunWithoutDownloading) {
    struct Case {
        std::wstring installed;
        std::string answer;
        std::string mentions;
    };
    // A missing runtime and one that is a single step too old lead to the same error; only the
    // message in the dialog tells them apart.
    const std::vector<Case> cases = {
        {L"", "Ukončit", "V počítači není nainstalován."},
        {L"94.0.992.30", "Ukončit", "V počítači je jen verze 94.0.992.30."},
        {L"", "", "není nainstalován"},  // closed with Escape: the cancel answer
    };
    for (const Case& c : cases) {
        // Ready to deliver a file, so the empty request list at the end proves that nothing was
        // fetched after the refusal.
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

TEST(RuntimeCheck, AMissingLoaderIsReportedWithoutAsking) {
    Machine machine{L"", {}};
    WebViewRuntime runtime = machine.runtime();
    // The version is empty as well, yet this text must win: installing the runtime would not
    // supply the loader.
    runtime.unavailable = "chybí knihovna WebView2Loader.dll vedle programu";
    Asked asked;
    EXPECT_EQ(shell::win32::ensureRuntime(runtime, options(asked, "Nainstalovat", "http://127.0.0.1:9/"), "Brikolt"),
              runtime.unavailable);
    EXPECT_EQ(asked.times, 0);
    // The real loader, looked for beside this test program, where it is not.
    EXPECT_EQ(shell::win32::loaderRuntime().unavailable, runtime.unavailable);
}

TEST(RuntimeCheck, ADialogThatCannotShowCountsAsNo) {
    Machine machine{L"", {}};
    InstallOptions install;
    // The second field carries the dialog's own failure. It does not reach the caller, who gets
    // the same error as after a refusal.
    install.ask = [](const shell::DialogOptions&) { return shell::DialogAnswer{{}, "no dialog"}; };
    EXPECT_EQ(shell::win32::ensureRuntime(machine.runtime(), install, "Brikolt"), missingError);
}

TEST(RuntimeCheck, AFailedDownloadEndsTheRun) {
    testing_support::LoopbackServer server(404, "not here");
    Machine machine{L"", {}};
    Asked asked;
    const shell::Error err =
        shell::win32::ensureRuntime(machine.runtime(), options(asked, "Nainstalovat", server.url("/setup.exe")), "Brikolt");
    EXPECT_EQ(err, "instalační program WebView2 Runtime nelze stáhnout: stav 404");
    // One entry exactly: the failed download is not tried again.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /setup.exe HTTP/1.1"});
}

TEST(RuntimeCheck, AnUnsignedInstallerNeverRuns) {
    // The fake installer is a real program, just not signed by the publisher.
    testing_support::LoopbackServer server(200, fileBytes(besideMe(L"fake_installer.exe")));
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "brikolt-installer-unsigned.txt";
    // A log left by an earlier run would look as if the installer had been started.
    std::filesystem::remove(log);
    // A child process inherits this environment, which is how the fake installer would learn where
    // to write its log.
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", log.c_str());
    Machine machine{L"", {}};
    Asked asked;
    const shell::Error err =
        shell::win32::ensureRuntime(machine.runtime(), options(asked, "Nainstalovat", server.url("/setup.exe")), "Brikolt");
    // rfind() from position 0 tests for a prefix; the reason that follows comes from the signature
    // check and is left open.
    EXPECT_EQ(err.rfind("instalační program WebView2 Runtime odmítnut: ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists(log));
    // A null value deletes the variable, so later tests do not inherit it.
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", nullptr);
}

TEST(RuntimeCheck, AnAcceptedInstallerRunsAndTheRuntimeIsCheckedAgain) {
    struct Case {
        const wchar_t* exitStatus;
        std::wstring versionAfter;
        std::string err;
    };
    // A good outcome, an installer that fails with code 3, and one that reports success while the
    // runtime is still absent. The last shows that an exit code of 0 is not enough by itself.
    const std::vector<Case> cases = {
        {L"0", L"131.0.2903.70", ""},
        {L"3", L"", "WebView2 Runtime se nepodařilo nainstalovat: instalace skončila s kódem 3"},
        {L"0", L"", missingError + " ani po instalaci"},
    };
    const std::string installer = fileBytes(besideMe(L"fake_installer.exe"));
    // Stops here if the fake installer was not found, since every case below needs its bytes.
    ASSERT_FALSE(installer.empty());
    for (const Case& c : cases) {
        testing_support::LoopbackServer server(200, installer);
        const std::filesystem::path log = std::filesystem::temp_directory_path() / "brikolt-installer-log.txt";
        std::filesystem::remove(log);
        SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", log.c_str());
        SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_EXIT", c.exitStatus);
        Machine machine{L"", {}};
        Asked asked;
        InstallOptions install = options(asked, "Nainstalovat", server.url("/setup.exe"));
        // Stands in for the publisher's signature, which no test file carries.
        std::wstring checked;
        // Accepts the file and remembers its path, so the test can later look for the download
        // folder.
        install.verify = [&checked](const std::wstring& file) {
            checked = file;
            return shell::Error();
        };
        WebViewRuntime runtime = machine.runtime();
        // The log exists only once the installer has run, so the first check sees no runtime and
        // the check after the installation sees versionAfter.
        runtime.installedVersion = [&machine, &log, &c] {
            return std::filesystem::exists(log) ? c.versionAfter : machine.version;
        };
        EXPECT_EQ(shell::win32::ensureRuntime(runtime, install, "Brikolt"), c.err);
        std::wifstream logged(log);
        std::wstring commandLine;
        // The first line of the log holds the command line with which the installer was started.
        std::getline(logged, commandLine);
        EXPECT_NE(commandLine.find(L"/silent /install"), std::wstring::npos);
        // The download went into a folder of its own, which is gone again.
        EXPECT_FALSE(checked.empty());
        // An empty path would pass this check too, which is why the one before it is needed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(checked).parent_path()));
    }
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", nullptr);
    SetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_EXIT", nullptr);
}

}  // namespace
