#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "environment.h"
#include "server_address.h"

namespace brikolt {

inline constexpr const char* serverVariable = "ZUVOVAD_IZAVIZ";

// Where the configuration file lives inside a configuration directory.
std::filesystem::path configFilePath(const std::filesystem::path& configDir);

struct ServerConfig {
    std::string server;
    Error err;
};

// Decodes the whole file: one strict JSON text holding an object (or null)
// whose member named "server" in any letter case is a string or null.
ServerConfig decodeServerConfig(std::string_view content);

// Picks the server base address from the environment variable, else the
// configuration file, else the built-in default. Never fails.
std::string resolveServer();

}  // namespace brikolt
