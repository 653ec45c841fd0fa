/*
 * Plain path joining; the two-argument form creates nothing on disk.
 */
#include "web_profile.h"

#include "environment.h"

namespace brikolt {

std::optional<std::filesystem::path> webProfileDir(const std::optional<std::filesystem::path>& configDir,
                                                   const std::filesystem::path& executable) {
    // A path ending in a slash, such as "/opt/app/", has no file name; joining it would yield the
    // configuration directory itself.
    if (!configDir || configDir->empty() || !executable.has_filename()) return std::nullopt;
    return *configDir / executable.filename();
}

std::optional<std::filesystem::path> webProfileDir() { return webProfileDir(userConfigDir(), executablePath()); }

}  // namespace brikolt
