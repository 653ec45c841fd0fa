#include "server_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "build_settings.h"
#include "json_members.h"

namespace brikolt {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct FileContent {
    std::string bytes;
    Error err;
};

FileContent readWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {{}, "not a file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, "unreadable"};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return {{}, "unreadable"};
    return {std::move(bytes).str(), {}};
}

}  // namespace

std::optional<std::filesystem::path> userConfigDir() {
#ifdef _WIN32
    const std::string appData = environment("AppData");
    if (appData.empty()) return std::nullopt;
    return std::filesystem::path(appData);
#else
    const std::filesystem::path xdg = environment("XDG_CONFIG_HOME");
    if (xdg.is_absolute()) return xdg;
    const std::string home = environment("HOME");
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".config";
#endif
}

std::filesystem::path configFilePath(const std::filesystem::path& configDir) {
    return configDir / "Brikolt" / "config.json";
}

ServerConfig decodeServerConfig(std::string_view content) {
    ServerConfig config;
    const JsonField fields[] = {{"server", &config.server}};
    config.err = readStringMembers(content, JsonExtent::WholeText, InvalidUtf8::Fails, fields);
    if (!config.err.empty()) config.server.clear();
    return config;
}

std::string resolveServer() {
    std::string text = environment(serverVariable);
    if (text.empty()) {
        if (const auto dir = userConfigDir()) {
            const FileContent file = readWholeFile(configFilePath(*dir));
            if (file.err.empty()) {
                ServerConfig config = decodeServerConfig(file.bytes);
                if (config.err.empty()) text = std::move(config.server);
            }
        }
    }
    ServerAddress valid = validServer(text);
    if (!valid.err.empty()) return std::string(defaultServer);
    return std::move(valid.address);
}

}  // namespace brikolt
