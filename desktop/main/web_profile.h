#pragma once

#include <filesystem>
#include <optional>

namespace brikolt {

// Where the web view keeps its profile (cookies, storage, cache, and with them
// the user's login): a folder named after the executable's file name,
// extension included, directly inside the configuration directory. A copy of
// the program under another name so gets a profile of its own. None without a
// configuration directory or an executable name.
std::optional<std::filesystem::path> webProfileDir(const std::optional<std::filesystem::path>& configDir,
                                                   const std::filesystem::path& executable);

// The same for this process, from userConfigDir() and executablePath().
std::optional<std::filesystem::path> webProfileDir();

}  // namespace brikolt
