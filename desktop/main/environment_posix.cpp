#include <cstdlib>
#include <system_error>

#include "environment.h"

namespace brikolt {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<std::filesystem::path> userConfigDir() {
    const std::filesystem::path xdg = environmentValue("XDG_CONFIG_HOME");
    if (xdg.is_absolute()) return xdg;
    const std::string home = environmentValue("HOME");
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

std::filesystem::path executablePath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace brikolt
