// The web-view runtime as its loader library finds it.

#include "webview_runtime.h"

#include <cwctype>
#include <filesystem>

#include "com_handles.h"
#include "environment.h"

namespace shell::win32 {
namespace {

using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);
using CreateFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// Unloads the module when the last owner goes. The functions in WebViewRuntime share ownership
// through a shared_ptr, so the code they call stays loaded as long as any of them exists.
struct Library {
    HMODULE module = nullptr;
    ~Library() {
        if (module) FreeLibrary(module);
    }
};

// The loader ships beside the executable; it is built for another compiler,
// so it is bound at run time rather than linked.
std::shared_ptr<Library> openLoader() {
    auto library = std::make_shared<Library>();
    const std::filesystem::path file = brikolt::executablePath().parent_path() / L"WebView2Loader.dll";
    // A failed load leaves `module` null but still returns a Library, and symbol() then finds
    // nothing. The flag makes Windows look for the library's own dependencies in its folder.
    library->module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return library;
}

// Null when the library did not load or lacks the export, so callers test the result before
// calling it. `Function` must match the export's real signature, as the cast checks nothing.
template <typename Function>
Function symbol(const Library& library, const char* name) {
    if (!library.module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library.module, name)));
}

}  // namespace

WebViewRuntime loaderRuntime() {
    const std::shared_ptr<Library> library = openLoader();
    WebViewRuntime runtime;
    // Both exports are looked up now, so a missing one is known before any window or question
    // appears.
    if (!symbol<VersionFunction>(*library, "GetAvailableCoreWebView2BrowserVersionString") ||
        !symbol<CreateFunction>(*library, "CreateCoreWebView2EnvironmentWithOptions")) {
        // Installing the runtime would not help a program that lost its loader.
        runtime.unavailable = "chybí knihovna WebView2Loader.dll vedle programu";
    }
    runtime.installedVersion = [library]() -> std::wstring {
        const auto version = symbol<VersionFunction>(*library, "GetAvailableCoreWebView2BrowserVersionString");
        if (!version) return {};
        CoTaskString text;
        // A null folder asks for the runtime installed on the computer. Failure gives an empty
        // version, which versionAtLeast never accepts.
        if (FAILED(version(nullptr, text.put()))) return {};
        return std::wstring(text.view());
    };
    runtime.createEnvironment = [library](const std::wstring& profile,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        const auto create = symbol<CreateFunction>(*library, "CreateCoreWebView2EnvironmentWithOptions");
        if (!create) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        // The result only tells whether creation started; the environment arrives later through
        // `done`.
        return create(nullptr, profile.c_str(), nullptr, done);
    };
    return runtime;
}

// Compares numerically part by part, and the first difference decides: 120.0.2210.91 is below
// 120.0.2210.100 because 91 < 100, although as text it would sort higher.
bool versionAtLeast(std::wstring_view version, std::wstring_view minimum) {
    // Reads the next dot-separated number; anything unreadable counts as 0.
    const auto next = [](std::wstring_view& text) -> unsigned long long {
        const std::size_t dot = text.find(L'.');
        const std::wstring_view part = text.substr(0, dot);
        text = dot == std::wstring_view::npos ? std::wstring_view{} : text.substr(dot + 1);
        unsigned long long value = 0;
        for (const wchar_t c : part) {
            // The bound is tested before multiplying, so the value stays far below the type's
            // limit. `text` has already moved past this part, so returning 0 does not disturb the
            // next one.
            if (c < L'0' || c > L'9' || value > 1'000'000'000'000ULL) return 0;
            value = value * 10 + static_cast<unsigned>(c - L'0');
        }
        return value;
    };
    // Only the leading numbers count, e.g. "120.0.2210.91 canary".
    const std::wstring_view digits = version.substr(0, version.find(L' '));
    std::wstring_view a = digits;
    std::wstring_view b = minimum;
    // The shorter version is padded with zeros, since next() gives 0 for empty text: 120 equals
    // 120.0.
    while (!a.empty() || !b.empty()) {
        const unsigned long long x = next(a);
        const unsigned long long y = next(b);
        if (x != y) return x > y;
    }
    // All parts were equal, which is enough unless there was no version to read.
    return !digits.empty();
}

}  // namespace shell::win32
