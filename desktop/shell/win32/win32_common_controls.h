#pragma once

// Functions of common controls 6, found at run time so that a process
// without them gets an error rather than failing to start.

#include <windows.h>

#include <commctrl.h>

namespace shell::win32 {

// Null when missing.
template <typename Function>
Function commonControl(const char* name) {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    if (!controls) controls = LoadLibraryW(L"comctl32.dll");
    return controls ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(controls, name))) : nullptr;
}

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
inline TaskDialogFunction taskDialog() { return commonControl<TaskDialogFunction>("TaskDialogIndirect"); }

}  // namespace shell::win32
