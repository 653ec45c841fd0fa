// Lists the visible top-level windows and the texts of their controls, one
// tab-separated line each: "window<TAB>title", then
// "control<TAB>class<TAB>text<TAB>x,y,width,height" (screen pixels).
// Lets tests read a dialog's buttons from outside its process. A list view's
// text is its items, one a line. Disabled controls are left out: a question's
// buttons show once it takes answers.

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

void writeLine(const std::wstring& line) {
    const std::wstring full = line + L"\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The list fills in an item's text in its own process, so the item and its
// buffer are placed there and read back.
std::wstring itemsOf(HWND list) {
    DWORD id = 0;
    GetWindowThreadProcessId(list, &id);
    const UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id));
    if (!process) return {};
    struct Item {
        LVITEMW item;
        wchar_t text[1024];
    };
    const auto release = [&process](void* memory) { VirtualFreeEx(process.get(), memory, 0, MEM_RELEASE); };
    const std::unique_ptr<void, decltype(release)> remote(
        VirtualAllocEx(process.get(), nullptr, sizeof(Item), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), release);
    if (!remote) return {};
    auto* const remoteItem = static_cast<Item*>(remote.get());
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
    std::wstring items;
    for (DWORD_PTR index = 0; index < count; ++index) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.pszText = remoteItem->text;
        item.cchTextMax = 1024;
        wchar_t text[1024] = {};
        if (!WriteProcessMemory(process.get(), &remoteItem->item, &item, sizeof(item), nullptr) ||
            !SendMessageTimeoutW(list, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(remoteItem), SMTO_ABORTIFHUNG,
                                 2000, nullptr) ||
            !ReadProcessMemory(process.get(), remoteItem->text, text, sizeof(text) - sizeof(wchar_t), nullptr))
            break;
        items += (index ? L"\n" : L"") + std::wstring(text);
    }
    return items;
}

// Line breaks inside a text show as "\n", so each entry stays one line.
std::wstring textOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    std::wstring text;
    if (std::wstring(name) == WC_LISTVIEWW) {
        text = itemsOf(window);
    } else {
        wchar_t buffer[1024] = {};
        SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                            nullptr);
        text = buffer;
    }
    std::wstring escaped;
    for (const wchar_t c : text) {
        if (c == L'\n')
            escaped += L"\\n";
        else if (c != L'\r' && c != L'\t')
            escaped += c;
    }
    return escaped;
}

BOOL CALLBACK onControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control) || !IsWindowEnabled(control)) return TRUE;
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
