#include <stdlib.h>

#include "test_environment.h"

namespace brikolt::test {

const std::vector<std::string> configDirVariables = {"XDG_CONFIG_HOME", "HOME"};

std::optional<std::string> environmentEntry(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace brikolt::test
