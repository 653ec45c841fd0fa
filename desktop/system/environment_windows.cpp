/*
 * Reads environment variables, the user's folders, small files and the program's own path through
 * the wide Windows calls. Variables go through wideVariable(), which keeps unset apart from empty;
 * environmentValue() and userConfigDir() treat the two alike. The variable and path lookups repeat
 * with a larger buffer until the text fits.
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
        // A length of 0 means unset, empty or failed, and only the last error tells which;
        // clearing it keeps an earlier call's error from being taken for this one's.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        // A value of 100 characters asks for 101, and the next pass returns 100, which fits. The
        // loop tries again if the value has grown in between.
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
    // Freed whether or not the call succeeded; null is accepted, and `folder` holds its own copy.
    CoTaskMemFree(known);
    return folder;
}

std::optional<std::filesystem::path> userCacheDir() { return std::nullopt; }

SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    // Sharing all three kinds of access lets the file open while another program has it open for
    // writing.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {{}, "cannot open"};
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{file};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {{}, "not a regular file"};
    }
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
            return {{}, "cannot read"};
        }
        // A successful read of no bytes is the end of the file.
        if (n == 0) break;
        got += n;
    }
    if (got > limit) return {{}, "longer than " + std::to_string(limit) + " bytes"};
    bytes.resize(got);
    return {std::move(bytes), {}};
}

std::filesystem::path executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        // A cut-off path returns the full buffer size, so length == size means too small: 260
        // characters, then 520, and so on.
        path.resize(path.size() * 2);
    }
}

}  // namespace brikolt
