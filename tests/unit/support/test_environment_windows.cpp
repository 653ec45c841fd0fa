#include <windows.h>

#include "environment.h"
#include "test_environment.h"
#include "wide_text.h"

namespace brikolt::test {

const std::vector<std::string> configDirVariables = {"AppData"};

std::optional<std::string> environmentEntry(const std::string& name) {
    const std::wstring wide = wideFromUtf8(name);
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(wide.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return environmentValue(name.c_str());
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wideValue = value ? wideFromUtf8(*value) : std::wstring();
    SetEnvironmentVariableW(wideFromUtf8(name).c_str(), value ? wideValue.c_str() : nullptr);
}

}  // namespace brikolt::test
