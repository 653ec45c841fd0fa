// Holds a file open the way the web view's processes hold files of the
// profile: shared for reading and writing but not for deleting, so removing
// it fails while it is held. Says "holding" once it holds the file and lets
// go when a line arrives on standard input or the input ends.
//
//   hold_file.exe PATH

#include <windows.h>

#include <cstdio>
#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

void waitForLineOrEnd() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD read = 0;
    while (ReadFile(input, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold_file.exe PATH\n", stderr);
        return 2;
    }
    const HANDLE opened = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    const UniqueHandle file(opened);
    std::puts("holding");
    std::fflush(stdout);
    waitForLineOrEnd();
    return 0;
}
