#include <windows.h>

#include "exit_message.h"
#include "wide_text.h"

namespace brikolt {
namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void writeTo(HANDLE handle, std::string_view line) {
    DWORD written = 0;
    if (isConsole(handle)) {
        // A console shows UTF-16 text as written, whatever its code page.
        const std::wstring wide = wideFromUtf8(line);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

}  // namespace

void writeExitMessage(std::string_view line) {
    // A windowed program has a standard error only when it was given one
    // (redirected by whoever started it).
    const HANDLE given = GetStdHandle(STD_ERROR_HANDLE);
    if (given && given != INVALID_HANDLE_VALUE) {
        writeTo(given, line);
        return;
    }
    // Started from a console: borrow it for this one line.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        writeTo(console, line);
        CloseHandle(console);
    }
    FreeConsole();
}

}  // namespace brikolt
