/*
 * Builds the paths of the profile's data and cache folders from one executable path.
 */
#include "web_profile.h"

#include "environment.h"

namespace brikolt {

std::optional<std::filesystem::path> webProfileDir(const std::optional<std::filesystem::path>& baseDir,
                                                   const std::filesystem::path& executable) {
    // An empty base would make the result a relative path, resolved against the current directory.
    if (!baseDir || baseDir->empty() || !executable.has_filename()) return std::nullopt;
    return *baseDir / executable.filename();
}

WebProfile webProfile() {
    const std::filesystem::path executable = executablePath();
    return {webProfileDir(userDataDir(), executable), webProfileDir(userCacheDir(), executable)};
}

}  // namespace brikolt
