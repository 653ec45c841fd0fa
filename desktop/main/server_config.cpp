#include "server_config.h"

#include <fstream>
#include <sstream>

#include "build_settings.h"
#include "environment.h"
#include "json_members.h"

namespace brikolt {
namespace {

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

std::filesystem::path configFilePath(const std::filesystem::path& configDir) {
    return configDir / "Brikolt" / "config.json";
}

ServerConfig decodeServerConfig(std::string_view content) {
    ServerConfig config;
    const JsonField fields[] = {{"server", &config.server}};
    config.err = readStringMembers(content, JsonExtent::WholeText, fields);
    if (!config.err.empty()) config.server.clear();
    return config;
}

std::string resolveServer() {
    std::string text = environmentValue(serverVariable);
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
