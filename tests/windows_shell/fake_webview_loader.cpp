// A stand-in for the web-view runtime's loader library, made of the test
// fakes: put beside a copy of the program, it lets the real program run under
// Wine, where no runtime exists. It lives in the test tree only and never
// ships.
//
// Its page loads every address at once, from the loop; keys typed into the
// browser's window come to the program as the runtime's accelerator-key
// event. Two files, named by the
// environment, let a test watch and steer it:
//   BRIKOLT_FAKE_WEBVIEW_LOG       gets a line for each thing the program
//                                  asked of the web view ("navigate <address>",
//                                  "reload") and for each auto-repeated key
//                                  ("repeat <virtual key>");
//   BRIKOLT_FAKE_WEBVIEW_COMMANDS  is read for lines the test appends:
//                                  "fail-process" ends the page's process,
//                                  "complete" lets held navigations finish,
//                                  "dirty" makes the page object to being
//                                  left (beforeunload);
//   BRIKOLT_FAKE_WEBVIEW_HOLD      when set, navigations start but finish
//                                  only on "complete".

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fake_runtime.h"

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring{};
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

class Page {
public:
    Page()
        : log_(variable(L"BRIKOLT_FAKE_WEBVIEW_LOG")),
          commands_(variable(L"BRIKOLT_FAKE_WEBVIEW_COMMANDS")),
          hold_(!variable(L"BRIKOLT_FAKE_WEBVIEW_HOLD").empty()) {
        fake.view().onNavigate = [this](const std::wstring& uri) {
            record(L"navigate " + uri);
            if (hold_) {
                held_.push_back(uri);
                return;
            }
            fake.post([this, uri] { fake.view().navigate(uri); });
        };
        // A reload starts a navigation to the same address.
        fake.view().onReload = [this] {
            record(L"reload");
            fake.post([this] { fake.view().navigate(fake.view().source); });
        };
    }

    fakes::Runtime fake;

    HRESULT create(const std::wstring& profile, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        if (!commands_.empty()) SetTimer(nullptr, 0, 100, &Page::onTimer);
        SetWindowsHookExW(WH_GETMESSAGE, &Page::onMessage, nullptr, GetCurrentThreadId());
        return runtime_.createEnvironment(profile, done);
    }

private:
    void record(const std::wstring& line) {
        if (log_.empty()) return;
        if (FILE* file = _wfopen(log_.c_str(), L"ab")) {
            const std::string bytes = utf8(line) + "\n";
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }

    // New whole lines of the command file, from the window's loop.
    void readCommands() {
        FILE* file = _wfopen(commands_.c_str(), L"rb");
        if (!file) return;
        std::string text;
        char buffer[512];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
        std::fclose(file);
        while (true) {
            const std::size_t end = text.find('\n', consumed_);
            if (end == std::string::npos) break;
            const std::string command = text.substr(consumed_, end - consumed_);
            consumed_ = end + 1;
            if (command == "fail-process") {
                fake.view().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            } else if (command == "dirty") {
                fake.view().leaving = fakes::Leaving::objects;
            } else if (command == "complete") {
                hold_ = false;
                for (const std::wstring& uri : std::exchange(held_, {})) fake.view().navigate(uri);
            }
        }
    }

    // The runtime's window belongs to another process: keys typed into it
    // never reach the program's loop (nor its accelerator table), only its
    // accelerator-key event. Here the window is ours, so its keys are taken
    // out of the loop as they are fetched.
    void intercept(MSG& message) {
        const auto& browser = fake.controller().browser;
        if (!browser || !message.hwnd || message.hwnd != browser->handle()) return;
        const UINT kind = message.message;
        if (kind != WM_KEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYDOWN && kind != WM_SYSKEYUP) return;
        const bool down = kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN;
        if (down && (message.lParam & (1L << 30)) != 0) record(L"repeat " + std::to_wstring(message.wParam));
        const MSG typed = message;
        message.message = WM_NULL;
        fake.controller().keyMessage(typed.message, typed.wParam, typed.lParam);
    }

    static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK onMessage(int code, WPARAM removing, LPARAM message);

    std::wstring log_;
    std::wstring commands_;
    std::size_t consumed_ = 0;
    bool hold_;
    std::vector<std::wstring> held_;
    shell::win32::WebViewRuntime runtime_ = fake.runtime();
};

// Never destroyed: the program may still hold the fakes as the library goes.
Page& page() {
    static Page* const one = new Page;
    return *one;
}

void CALLBACK Page::onTimer(HWND, UINT, UINT_PTR, DWORD) { page().readCommands(); }

LRESULT CALLBACK Page::onMessage(int code, WPARAM removing, LPARAM message) {
    if (code == HC_ACTION && removing == PM_REMOVE) page().intercept(*reinterpret_cast<MSG*>(message));
    return CallNextHookEx(nullptr, code, removing, message);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = fakes::coString(page().fake.version);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions*,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done) return E_POINTER;
    return page().create(userDataFolder ? userDataFolder : L"", done);
}
