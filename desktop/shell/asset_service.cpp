/*
 * Answers requests from embedded files and passes the rest to a handler, using a header list and a
 * reply collector that both write to. serveAsset cleans the path, looks for an exact match under
 * the set's root and fills the reply, or hands the untouched request on. Headers keeps its fields
 * in one flat list in order of arrival, and its lookups share equalNames, so they agree on which
 * names are the same.
 */
#include "asset_service.h"

#include <algorithm>

namespace shell {
namespace {

bool equalNames(std::string_view a, std::string_view b) {
    // With both end iterators given, std::equal also compares lengths, so a prefix is not a match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

void Headers::set(std::string_view name, std::string_view value) {
    // Removing first means a replaced field moves to the end of the list.
    remove(name);
    add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& field) { return equalNames(field.first, name); });
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : fields_) {
        if (equalNames(key, name)) found.push_back(value);
    }
    return found;
}

std::string Headers::get(std::string_view name) const {
    std::string all;
    for (const std::string& value : values(name)) {
        if (!all.empty()) all += ", ";
        all += value;
    }
    return all;
}

bool Headers::has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const auto& field) { return equalNames(field.first, name); });
}

std::vector<std::pair<std::string, std::string>> Headers::joined() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& field : fields_) {
        // A named reference rather than a structured binding: clang 14 cannot capture those.
        const std::string& key = field.first;
        const auto seen =
            std::find_if(result.begin(), result.end(), [&](const auto& r) { return equalNames(r.first, key); });
        // The first field of a name fetches all its values at once and later ones are skipped: A:
        // 1, B: 2, a: 3 becomes A: "1, 3", B: "2". The first spelling of the name is kept.
        if (seen == result.end()) result.emplace_back(key, get(key));
    }
    return result;
}

void ResponseWriter::writeHeader(int status) {
    // 0 marks that no status has been chosen yet.
    if (status_ == 0) status_ = status;
}

void ResponseWriter::write(std::string_view bytes) {
    writeHeader(200);
    body_ += bytes;
}

// "/a//b/../c" keeps a, skips the empty segment, adds b, drops it at ".." and adds c, giving
// "/a/c". With nothing left to drop, ".." is ignored, so "/../x" gives "/x". A trailing slash is
// lost.
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string clean;
    for (const std::string_view segment : segments) {
        clean += '/';
        clean += segment;
    }
    return clean.empty() ? "/" : clean;
}

std::string_view contentTypeFor(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
    };
    for (const auto& [suffix, type] : types) {
        // The comparison is exact, so "A.PNG" gets the fallback type.
        if (path.ends_with(suffix)) return type;
    }
    return "application/octet-stream";
}

void serveAsset(const FileSet& files, const RequestHandler& handler, const Request& request, ResponseWriter& response) {
    if (request.method == "GET") {
        std::string name = cleanPath(request.path);
        if (name == "/") name = "/index.html";
        // The cleaned name begins with "/" and holds no ".." segment, so the joined path stays
        // below the root. The root is given without a closing slash: "loader" and "/" lead to
        // "loader/index.html".
        const std::string wanted = std::string(files.root) + name;
        for (const EmbeddedFile& file : files.files) {
            if (file.path != wanted) continue;
            response.header().set("Content-Type", contentTypeFor(wanted));
            response.writeHeader(200);
            response.write(file.bytes);
            return;
        }
    }
    // Other methods and unmatched names arrive here. Without a handler the reply stays as it was
    // passed in.
    if (handler) handler(request, response);
}

}  // namespace shell
