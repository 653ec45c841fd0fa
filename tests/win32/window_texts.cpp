// Lists the visible top-level windows and the texts of their controls, one
// tab-separated line each: "window<TAB>title", then
// "control<TAB>class<TAB>text<TAB>x,y,width,height" (screen pixels).
// Lets tests read a dialog's buttons from outside its process.

#include <windows.h>

#include <string>

namespace {

void writeLine(const std::wstring& line) {
    const std::wstring full = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Line breaks inside a text show as "\n", so each entry stays one line.
std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    std::wstring escaped;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c == L'\n')
            escaped += L"\\n";
        else if (*c != L'\r' && *c != L'\t')
            escaped += *c;
    }
    return escaped;
}

BOOL CALLBACK onControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control)) return TRUE;
    wchar_t name[128] = {};
    GetClassNameW(control, name, 128);
    RECT box{};
    GetWindowRect(control, &box);
    writeLine(std::wstring(L"control\t") + name + L"\t" + textOf(control) + L"\t" + std::to_wstring(box.left) + L"," +
              std::to_wstring(box.top) + L"," + std::to_wstring(box.right - box.left) + L"," +
              std::to_wstring(box.bottom - box.top));
    return TRUE;
}

BOOL CALLBACK onWindow(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) return TRUE;
    writeLine(L"window\t" + textOf(window));
    EnumChildWindows(window, onControl, 0);
    return TRUE;
}

}  // namespace

int main() {
    EnumWindows(onWindow, 0);
    return 0;
}
