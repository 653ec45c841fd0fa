// Stands in for the runtime's online installer in tests: records its
// command line and ends with the status the test asks for.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int main() {
    wchar_t log[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_LOG", log, MAX_PATH) > 0) {
        if (FILE* out = _wfopen(log, L"w")) {
            std::fputws(GetCommandLineW(), out);
            std::fclose(out);
        }
    }
    wchar_t status[16] = {};
    GetEnvironmentVariableW(L"BRIKOLT_FAKE_INSTALLER_EXIT", status, 16);
    return _wtoi(status);
}
