#include "asset_service.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(CleanPath, ResolvesLexically) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/"},          {"/", "/"},        {"//", "/"},          {"/a//b/", "/a/b"},
        {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/../../x", "/x"},   {"/a/b/..", "/a"},
        {"a/b", "/a/b"},    {"/..", "/"},      {"/.../x", "/.../x"}, {"/a/..b", "/a/..b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

TEST(Headers, NamesIgnoreCaseAndRepeatedValuesJoin) {
    Headers h;
    h.add("Vary", "a");
    h.add("X-One", "1");
    h.add("vary", "b");
    EXPECT_EQ(h.get("VARY"), "a, b");
    EXPECT_EQ(h.joined(), (std::vector<std::pair<std::string, std::string>>{{"Vary", "a, b"}, {"X-One", "1"}}));
    h.set("VaRy", "c");
    EXPECT_EQ(h.values("vary"), std::vector<std::string>{"c"});
    h.remove("x-one");
    EXPECT_FALSE(h.has("X-One"));
}

TEST(ResponseWriter, FirstStatusWinsAndBodyAloneMeans200) {
    ResponseWriter plain;
    plain.write("a");
    plain.writeHeader(500);
    plain.write("b");
    EXPECT_EQ(plain.status(), 200);
    EXPECT_EQ(plain.body(), "ab");

    ResponseWriter missing;
    missing.writeHeader(404);
    missing.writeHeader(200);
    EXPECT_EQ(missing.status(), 404);
}

constexpr EmbeddedFile siteFiles[] = {
    {"site/index.html", "<p>home</p>"},
    {"site/app.js", "run()"},
    {"site/sub/index.html", "<p>sub</p>"},
    {"other/secret.txt", "hidden"},
};
const FileSet site{siteFiles, "site"};

struct Route {
    const char* method;
    const char* path;
    int status;
    const char* body;
    const char* type;
};

TEST(ServeAsset, FilesFirstThenHandler) {
    const RequestHandler handler = [](const Request& request, ResponseWriter& response) {
        response.header().set("Content-Type", "text/plain");
        response.writeHeader(request.path == "/teapot" ? 418 : 404);
        response.write(request.method + " " + request.path);
    };
    const Route routes[] = {
        {"GET", "/", 200, "<p>home</p>", "text/html; charset=utf-8"},
        {"GET", "/index.html", 200, "<p>home</p>", "text/html; charset=utf-8"},
        {"GET", "//index.html", 200, "<p>home</p>", "text/html; charset=utf-8"},
        {"GET", "/x/../app.js", 200, "run()", "text/javascript; charset=utf-8"},
        {"GET", "/sub/index.html", 200, "<p>sub</p>", "text/html; charset=utf-8"},
        {"GET", "/../other/secret.txt", 404, "GET /../other/secret.txt", "text/plain"},  // never above the root
        {"GET", "/App.js", 404, "GET /App.js", "text/plain"},
        {"GET", "/teapot", 418, "GET /teapot", "text/plain"},
        {"POST", "/index.html", 404, "POST /index.html", "text/plain"},  // only GET reads files
        {"HEAD", "/", 404, "HEAD /", "text/plain"},
    };
    for (const Route& route : routes) {
        ResponseWriter response;
        serveAsset(site, handler, Request{route.method, route.path, "", {}}, response);
        EXPECT_EQ(response.status(), route.status) << route.method << " " << route.path;
        EXPECT_EQ(response.body(), route.body) << route.method << " " << route.path;
        EXPECT_EQ(response.headers().get("Content-Type"), route.type) << route.method << " " << route.path;
    }
}

}  // namespace
}  // namespace shell
