#pragma once

#include <filesystem>
#include <optional>

namespace brikolt {

// Where the web view keeps its profile (cookies, storage, cache, and with them
// the user's login): a folder named after the executable's file name,
// extension included, directly inside `baseDir`. A copy of the program under
// another name so gets a profile of its own. None without a base folder or an
// executable name.
std::optional<std::filesystem::path> webProfileDir(const std::optional<std::filesystem::path>& baseDir,
                                                   const std::filesystem::path& executable);

struct WebProfile {
    std::optional<std::filesystem::path> data;   // cookies, storage: what must outlive a run
    std::optional<std::filesystem::path> cache;  // none where the web view keeps its cache inside `data`
};

// This process's profile: named after executablePath(), inside userDataDir()
// and userCacheDir().
WebProfile webProfile();

}  // namespace brikolt
