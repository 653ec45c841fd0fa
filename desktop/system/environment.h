#pragma once

// What the program learns from the system it runs on. One implementation per
// platform (environment_posix.cpp, environment_windows.cpp), picked by CMake.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brikolt {

// The variable's value in UTF-8, empty when unset. On Windows the name
// matches regardless of letter case, as the system matches it, and the value
// is read as UTF-16.
std::string environmentValue(const char* name);

// The user's configuration directory: the folder that AppData names on
// Windows; elsewhere $XDG_CONFIG_HOME when absolute, else $HOME/.config.
// None when the variables that name it are unset or empty.
std::optional<std::filesystem::path> userConfigDir();

// Where per-user data lives: the folder that AppData names on Windows (the
// roaming application-data folder when the variable is unset or empty);
// elsewhere $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> userDataDir();

// Where per-user caches live: $XDG_CACHE_HOME when absolute, else ~/.cache.
// None on Windows, where the web view keeps its cache inside its profile.
std::optional<std::filesystem::path> userCacheDir();

struct SmallFile {
    std::string bytes;
    std::string err;  // empty when read
};

// The regular file at `path`, read through the one descriptor that was
// checked: a folder, pipe or device is refused without waiting on it, and a
// file longer than `limit` bytes is an error (at most limit + 1 bytes are read).
SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit);

// The running program's own file.
std::filesystem::path executablePath();

}  // namespace brikolt
