/*
 * Looks up environment variables, per-user folders and the program's path through the
 * wide-character Win32 calls. Both buffer loops retry with a larger buffer until the text fits.
 */
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include "environment.h"
#include "wide_text.h"

namespace brikolt {
namespace {

// The variable as the system holds it; nullopt when unset.
std::optional<std::wstring> wideVariable(const std::wstring& name) {
    std::wstring value(64, L'\0');
    for (;;) {
        // An empty variable also gives length 0, so a stale ERROR_ENVVAR_NOT_FOUND from an earlier
        // call would make it look unset.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        // On success the length excludes the terminator: a value of 100 characters first returns
        // 101, then 100 with the buffer of 101. Looping also covers a value that grows between the
        // calls.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the size asked for includes the terminator
    }
}

}  // namespace

std::string environmentValue(const char* name) {
    const std::optional<std::wstring> value = wideVariable(wideFromUtf8(name));
    return value ? utf8FromWide(*value) : std::string();
}

std::optional<std::filesystem::path> userConfigDir() {
    const std::optional<std::wstring> appData = wideVariable(L"AppData");
    if (!appData || appData->empty()) return std::nullopt;
    return std::filesystem::path(*appData);
}

std::optional<std::filesystem::path> userDataDir() {
    if (auto appData = userConfigDir()) return appData;
    // No AppData in the environment: the folder it would name.
    PWSTR known = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known && *known)
        folder = std::filesystem::path(known);
    // Needed whether or not the call succeeded; null is allowed.
    CoTaskMemFree(known);
    return folder;
}

std::optional<std::filesystem::path> userCacheDir() { return std::nullopt; }

std::filesystem::path executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        // A length equal to the buffer size means the path was cut off, so the buffer doubles:
        // 260, then 520.
        path.resize(path.size() * 2);
    }
}

}  // namespace brikolt
