/*
 * Settles which server the program talks to: a non-empty environment variable wins, then the
 * "server" member of the user's config.json, and the chosen text must pass validServer or the
 * built-in default takes its place.
 */
#include "server_config.h"

#include "build_settings.h"
#include "environment.h"
#include "json_members.h"

namespace brikolt {
namespace {

// A configuration file holds one short address; anything longer is not one.
constexpr std::size_t configFileLimit = 64 * 1024;

}  // namespace

std::filesystem::path configFilePath(const std::filesystem::path& configDir) {
    return configDir / "Brikolt" / "config.json";
}

ServerConfig decodeServerConfig(std::string_view content) {
    ServerConfig config;
    const JsonField fields[] = {{"server", &config.server}};
    config.err = readStringMembers(content, JsonExtent::WholeText, InvalidUtf8::Fails, fields);
    // A failed read may already have filled server, for example before a later syntax error.
    if (!config.err.empty()) config.server.clear();
    return config;
}

std::string resolveServer() {
    std::string text = environmentValue(serverVariable);
    if (text.empty()) {
        if (const auto dir = userConfigDir()) {
            const SmallFile file = readSmallFile(configFilePath(*dir), configFileLimit);
            if (file.err.empty()) {
                ServerConfig config = decodeServerConfig(file.bytes);
                if (config.err.empty()) text = std::move(config.server);
            }
        }
    }
    // A non-empty environment value that is refused leads to the default, not to the file. Empty
    // text is refused too.
    ServerAddress valid = validServer(text);
    if (!valid.err.empty()) return std::string(defaultServer);
    return std::move(valid.address);
}

}  // namespace brikolt
