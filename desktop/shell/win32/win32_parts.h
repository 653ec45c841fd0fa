#pragma once

// Pieces of the Win32 + WebView2 backend, each in a file of its own.

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com_handles.h"
#include "shell.h"
#include "wide_text.h"

namespace shell::win32 {

// Our texts are UTF-8, Windows' are UTF-16.
inline std::wstring widen(std::string_view utf8) { return brikolt::wideFromUtf8(utf8); }
inline std::string narrow(std::wstring_view utf16) { return brikolt::utf8FromWide(utf16); }

// The window's own origin: answered in-process, never on the network
// (".localhost" names never leave the machine).
inline constexpr std::wstring_view originUri = L"http://brikolt.localhost/";
inline constexpr std::wstring_view originFilter = L"http://brikolt.localhost/*";

// Whether `uri` is a page or resource of the window's own origin.
bool isOwnOrigin(std::wstring_view uri);
// Whether `uri` may go to the user's browser: http and https only.
bool isWebAddress(std::wstring_view uri);

// The asset service's view of an address of the window's own origin.
Request assetRequest(std::wstring_view uri, std::wstring_view method);
// Answers one request the web view filtered for the window's own origin:
// from the asset service when `allowed`, else with 403.
HRESULT answerAssetRequest(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                           const AssetOptions& assets, bool allowed);

// ---- The web-view runtime, behind one seam so tests can stand in for it.

struct WebViewRuntime {
    // Why the runtime cannot be reached at all (its loader library missing);
    // empty when it can.
    Error unavailable;
    // Version text of the installed runtime; empty when there is none.
    std::function<std::wstring()> installedVersion;
    // Starts creating the environment for the profile folder; the handler
    // is called on the calling thread.
    std::function<HRESULT(const std::wstring& profileFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
        createEnvironment;
};

// The runtime as the loader library beside the executable finds it; the
// functions report a missing library as a missing runtime.
WebViewRuntime loaderRuntime();

inline constexpr std::wstring_view minimumRuntimeVersion = L"94.0.992.31";

// Compares dotted version texts number by number; a missing or unreadable
// part counts as 0.
bool versionAtLeast(std::wstring_view version, std::wstring_view minimum);

// ---- The runtime check and its installer.

struct InstallOptions {
    // Where the runtime's online installer comes from.
    std::string bootstrapperUrl;
    std::chrono::milliseconds downloadTimeout{120000};
    std::size_t maxDownload = 32u << 20;
    // Asks the user a question (no window exists yet).
    std::function<DialogAnswer(const DialogOptions&)> ask;
    // Refuses a downloaded file that is not signed by the runtime's publisher.
    std::function<Error(const std::wstring& file)> verify;
    std::chrono::milliseconds installTimeout{std::chrono::minutes(10)};
};

// The runtime's own online installer, the Windows dialogs and the
// publisher's signature check.
InstallOptions defaultInstallOptions();

// Checks the installed runtime and, with the user's consent, installs it.
// An error means the window cannot open.
Error ensureRuntime(const WebViewRuntime& runtime, const InstallOptions& install, const std::string& title);

// Checks the file's Authenticode signature up to a trusted root, and that
// its signer's name is `signer`.
Error verifySigner(const std::wstring& file, std::wstring_view signer);

// ---- Menu bar and shortcuts.

struct KeyChord {
    UINT key = 0;  // virtual key
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The menu model as a Win32 menu bar and accelerator table. Command ids
// index `items`; the model must outlive this.
class MenuBar {
public:
    explicit MenuBar(const Menu& menu);
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;
    ~MenuBar();

    // Hands the menu to the window, which destroys it with itself.
    HMENU attach();
    HACCEL accelerators() const { return accelerators_; }
    // The item a command id names, or null.
    const MenuItem* item(UINT command) const;
    // The command a key chord fires, or 0.
    UINT commandFor(const KeyChord& chord) const;
    static constexpr UINT firstCommand = 1000;

private:
    HMENU bar_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<const MenuItem*> items_;
    std::vector<std::pair<KeyChord, UINT>> chords_;
};

// The chord of an accelerator of the model; key 0 when Windows cannot show it.
KeyChord chordOf(const Accelerator& accelerator);
// "Ctrl+R" and the like, as menu labels show it.
std::wstring chordLabel(const KeyChord& chord);

// ---- Message dialogs.

// Shows a task dialog with the given labels, modal to `owner` when given,
// and waits for the answer.
DialogAnswer runMessageDialog(HWND owner, const DialogOptions& dialog);

// ---- The window.

// Opens the window on the given runtime and runs it until it is closed.
Error runWindow(const Options& options, const WebViewRuntime& runtime);

}  // namespace shell::win32
