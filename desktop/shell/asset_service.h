#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// HTTP-style header fields. Names compare without regard to ASCII letter
// case; one name may carry several values, kept in the order they were added.
class Headers {
public:
    void set(std::string_view name, std::string_view value);  // replaces every earlier value
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::vector<std::string> values(std::string_view name) const;
    // All values of the name joined by ", "; empty when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    // Each name once, in first-seen order, with its values joined by ", ".
    std::vector<std::pair<std::string, std::string>> joined() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded, begins with "/"
    std::string query;   // without the "?"
    Headers headers;
};

// Collects one reply. The first status written wins; a body written before
// any status gets 200.
class ResponseWriter {
public:
    Headers& header() { return headers_; }
    void writeHeader(int status);
    void write(std::string_view bytes);

    int status() const { return status_ == 0 ? 200 : status_; }
    const Headers& headers() const { return headers_; }
    const std::string& body() const { return body_; }

private:
    Headers headers_;
    int status_ = 0;
    std::string body_;
};

using RequestHandler = std::function<void(const Request&, ResponseWriter&)>;

struct EmbeddedFile {
    std::string_view path;  // relative, "/"-separated, e.g. "loader/index.html"
    std::string_view bytes;
};

// A read-only file set compiled into the program; `root` is the folder that
// the window's origin serves.
struct FileSet {
    std::span<const EmbeddedFile> files;
    std::string_view root;
};

// Lexically cleans a slash-separated path the way a URL path resolves:
// repeated slashes collapse, "." and ".." segments resolve, never above the
// root. The result begins with "/".
[[nodiscard]] std::string cleanPath(std::string_view path);

// Content type for an embedded file, from its name.
[[nodiscard]] std::string_view contentTypeFor(std::string_view path);

// Answers one request of the window's own origin: embedded files first (GET
// only), everything else through `handler`.
void serveAsset(const FileSet& files, const RequestHandler& handler, const Request& request, ResponseWriter& response);

}  // namespace shell
