#include "server_config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "build_settings.h"
#include "unicode_text.h"

namespace brikolt {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads the top-level members as they stream by, so that document order and
// the written types are seen, and duplicate members all count.
class ConfigReader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    std::string server;

    bool null() { return value(Kind::Null); }
    bool boolean(bool) { return value(Kind::Other); }
    bool number_integer(number_integer_t) { return value(Kind::Other); }
    bool number_unsigned(number_unsigned_t) { return value(Kind::Other); }
    bool number_float(number_float_t, const string_t&) { return value(Kind::Other); }
    bool string(string_t& text) {
        if (depth_ == 1 && matched_) server = text;
        return value(Kind::String);
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (!value(Kind::Other, true)) return false;
        ++depth_;
        return true;
    }
    bool key(string_t& name) {
        matched_ = depth_ == 1 && equalFoldAscii(name, "server");
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (!value(Kind::Other)) return false;
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Kind { Null, String, Other };

    // Checks a value where it matters: at the top (object or null) and as
    // the "server" member (string or null).
    bool value(Kind kind, bool isObject = false) {
        if (depth_ == 0) return kind == Kind::Null || isObject;
        if (depth_ == 1 && matched_) {
            matched_ = false;
            return kind != Kind::Other;
        }
        return true;
    }

    int depth_ = 0;
    bool matched_ = false;
};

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
    // The parser would skip a byte-order mark; the file format forbids one.
    if (content.starts_with("\xEF\xBB\xBF")) return {{}, "byte-order mark"};
    ConfigReader reader;
    const bool ok = nlohmann::json::sax_parse(content, &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return {{}, "malformed"};
    return {std::move(reader.server), {}};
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
