#include "server_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "asset_service.h"
#include "build_settings.h"
#include "loader_files.h"
#include "unicode_text.h"

namespace brikolt {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

shell::ResponseWriter call(const shell::RequestHandler& handler, std::string method, std::string path,
                           std::string query = "") {
    shell::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.query = std::move(query);
    shell::ResponseWriter response;
    handler(request, response);
    return response;
}

const std::string notFoundBody = "404 page not found\n";
const HeaderList notFoundHeaders = {{"Content-Type", "text/plain; charset=utf-8"},
                                    {"X-Content-Type-Options", "nosniff"}};
const HeaderList scriptHeaders = {{"Content-Type", "application/javascript"}, {"Cache-Control", "no-store"}};

TEST(ServerScriptHandler, AnswersTheScriptWithOnlyItsTwoHeaders) {
    App app;
    app.server = "https://crm.example.cz:8443";
    const shell::ResponseWriter response = call(serverScriptHandler(app), "GET", "/server.js");
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.headers().joined(), scriptHeaders);
    EXPECT_EQ(response.body(), "window.VE_VAZAZO=\"https://crm.example.cz:8443\";");
}

TEST(ServerScriptHandler, ReplacesEarlierValuesOfItsHeaders) {
    App app;
    app.server = "https://crm.example.cz";
    shell::Request request;
    request.method = "GET";
    request.path = "/server.js";
    shell::ResponseWriter response;
    response.header().add("content-type", "text/html");
    response.header().add("Cache-Control", "max-age=600");
    serveServerScript(app, request, response);
    EXPECT_EQ(response.headers().values("Content-Type"), std::vector<std::string>{"application/javascript"});
    EXPECT_EQ(response.headers().values("Cache-Control"), std::vector<std::string>{"no-store"});
}

TEST(ServerScriptHandler, IgnoresMethodAndQuery) {
    App app;
    app.server = "http://localhost:8080";
    const shell::RequestHandler handler = serverScriptHandler(app);
    const std::string expected = "window.VE_VAZAZO=\"http://localhost:8080\";";
    const std::pair<std::string, std::string> cases[] = {
        {"GET", "x=1"}, {"POST", ""}, {"HEAD", "v=2&w"}, {"PUT", ""}, {"OPTIONS", ""}, {"", ""},
    };
    for (const auto& [method, query] : cases) {
        const shell::ResponseWriter response = call(handler, method, "/server.js", query);
        EXPECT_EQ(response.status(), 200) << method << " ?" << query;
        EXPECT_EQ(response.headers().joined(), scriptHeaders) << method << " ?" << query;
        EXPECT_EQ(response.body(), expected) << method << " ?" << query;
    }
}

TEST(ServerScriptHandler, ReadsTheAddressAtEveryRequest) {
    App app;
    app.server = "https://one.example.cz";
    const shell::RequestHandler handler = serverScriptHandler(app);
    EXPECT_EQ(call(handler, "GET", "/server.js").body(), "window.VE_VAZAZO=\"https://one.example.cz\";");
    app.server = "https://two.example.cz";
    EXPECT_EQ(call(handler, "GET", "/server.js").body(), "window.VE_VAZAZO=\"https://two.example.cz\";");
}

TEST(ServerScriptHandler, AnswersEveryOtherPathWithNotFound) {
    App app;
    app.server = "https://crm.example.cz";
    const char* const paths[] = {
        "/Server.js", "/SERVER.JS",  "/server.JS", "/server.js/",  "/server.jsx", "/server",      "/server.js ",
        "/",          "/index.html", "/missing",   "/a/server.js", "//server.js", "/./server.js", "server.js",
    };
    for (const std::string method : {"GET", "POST"}) {
        for (const char* path : paths) {
            shell::Request request;
            request.method = method;
            request.path = path;
            shell::ResponseWriter response;
            // A length set earlier would no longer match the error body.
            response.header().set("Content-Length", "12345");
            serveServerScript(app, request, response);
            EXPECT_EQ(response.status(), 404) << method << " " << path;
            EXPECT_EQ(response.headers().joined(), notFoundHeaders) << method << " " << path;
            EXPECT_EQ(response.body(), notFoundBody) << method << " " << path;
        }
    }
    EXPECT_EQ(notFoundBody.size(), 19u);
}

TEST(ServerScriptHandler, HostileAddressStaysOneAssignment) {
    App app;
    app.server = "https://a\"b\\c<d>e&f</script><script>alert(1)//\n\u2028x";
    const std::string body = call(serverScriptHandler(app), "GET", "/server.js").body();

    const std::string prefix = "window.VE_VAZAZO=";
    ASSERT_TRUE(body.starts_with(prefix + "\"")) << body;
    ASSERT_TRUE(body.ends_with("\";")) << body;
    const std::string literal = body.substr(prefix.size(), body.size() - prefix.size() - 1);
    // One JSON string token that reads back as the address, so nothing in it
    // can end the statement early.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), app.server);
    EXPECT_EQ(literal.find_first_of("<>&\n\r"), std::string::npos) << literal;
    EXPECT_EQ(literal.find("\u2028"), std::string::npos) << literal;
    EXPECT_NE(literal.find("\\u003c/script\\u003e"), std::string::npos) << literal;
}

TEST(JsonString, EscapesByTheJsonAndHtmlRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"https://ero.example.cz", R"("https://ero.example.cz")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"/", R"("/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x0b\x0e\x1b\x1f", R"("\u0001\u000b\u000e\u001b\u001f")"},
        {" ~\x7f", "\" ~\x7f\""},
        {"<>&", R"("\u003c\u003e\u0026")"},
        {"'", R"("'")"},
        {"\u2028\u2029", R"("\u2028\u2029")"},
        // Neighbours of the line separators, other separators and valid
        // multi-byte text pass through as they are.
        {"\u2027\u202a\u0085\u00a0", "\"\u2027\u202a\u0085\u00a0\""},
        {"připojení €", "\"připojení €\""},
        {"\U0001F600\U0010FFFF\uFFFD", "\"\U0001F600\U0010FFFF\uFFFD\""},
        // Each byte outside a valid sequence becomes one replacement escape.
        {"a\x80z", R"("a\ufffdz")"},
        {"\xbf\xbf", R"("\ufffd\ufffd")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xe2\x82z", R"("\ufffd\ufffdz")"},
        {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xff", R"("\ufffd")"},
        {"x\xfe<", R"("x\ufffd\u003c")"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(jsonString(in), out) << in;
}

TEST(JsonString, EveryControlCharacterIsEscaped) {
    for (int c = 0; c < 0x20; ++c) {
        const std::string encoded = jsonString(std::string(1, static_cast<char>(c)));
        EXPECT_EQ(encoded.front(), '"');
        EXPECT_EQ(encoded[1], '\\') << c;
        EXPECT_EQ(nlohmann::json::parse(encoded).get<std::string>(), std::string(1, static_cast<char>(c))) << c;
    }
}

std::string_view loaderPage() {
    for (const shell::EmbeddedFile& file : loaderFiles.files) {
        if (file.path == "loader/index.html") return file.bytes;
    }
    return {};
}

TEST(LoaderFiles, HoldsOnlyThePageUnderItsRoot) {
    EXPECT_EQ(loaderFiles.root, "loader");
    ASSERT_EQ(loaderFiles.files.size(), 1u);
    EXPECT_EQ(loaderFiles.files[0].path, "loader/index.html");
    EXPECT_FALSE(loaderPage().empty());
}

TEST(LoaderFiles, PageIsUtf8WithLineFeedsAndTheDefaultServer) {
    const std::string_view page = loaderPage();
    for (std::size_t at = 0; at < page.size();) {
        const Utf8Char ch = decodeUtf8(page, at);
        ASSERT_TRUE(ch.valid) << "invalid UTF-8 at byte " << at;
        at += ch.length;
    }
    EXPECT_EQ(page.find('\r'), std::string_view::npos);
    EXPECT_TRUE(page.ends_with("\n"));

    EXPECT_NE(page.find("const fallbackServer = \"" + std::string(defaultServer) + "\";"), std::string_view::npos);
    // The style sheet's keyframes rule is the only "@" left after configuration.
    for (std::size_t at = page.find('@'); at != std::string_view::npos; at = page.find('@', at + 1)) {
        EXPECT_TRUE(page.substr(at).starts_with("@keyframes s ")) << page.substr(at, 40);
    }
}

TEST(LoaderFiles, PageHoldsItsElementsInOrder) {
    const std::string_view page = loaderPage();
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"cs\">\n"));

    const char* const inOrder[] = {
        "<meta charset=\"UTF-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
        "<title>Brikolt</title>",
        "<style>",
        "[hidden] { display: none !important; }",
        "</style>",
        "<div class=\"box\">",
        "<svg class=\"logo\" viewBox=\"0 0 54 34\" width=\"72\" aria-hidden=\"true\">",
        "<h1>Brikolt</h1>",
        "<div id=\"loading\"><div class=\"spin\"></div></div>",
        "<div id=\"offline\" hidden>",
        "<p>Nepodařilo se připojit k&nbsp;serveru <b id=\"srv\"></b>. Zkontrolujte připojení k&nbsp;internetu.</p>",
        "<button id=\"retry\" type=\"button\">Zkusit znovu</button>",
        "<script src=\"/server.js\"></script>",
        "<script>",
        "setTimeout(() => controller.abort(), 8000)",
        "fetch(server + \"/healthz\", { mode: \"no-cors\", cache: \"no-store\", signal: controller.signal })",
        "clearTimeout(timer)",
        "location.replace(server + \"/prihlaseni\")",
        "</script>",
        "</html>",
    };
    std::size_t from = 0;
    for (const char* part : inOrder) {
        const std::size_t at = page.find(part, from);
        ASSERT_NE(at, std::string_view::npos) << "missing or out of order: " << part;
        from = at + std::string_view(part).size();
    }

    const auto count = [&](std::string_view needle) {
        std::size_t n = 0;
        for (std::size_t at = page.find(needle); at != std::string_view::npos; at = page.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<style"), 1u);
    EXPECT_EQ(count("<script"), 2u);
    EXPECT_EQ(count("<path "), 1u);
    EXPECT_EQ(count(" hidden"), 1u);  // only the offline block starts hidden
    EXPECT_EQ(count("async"), 1u);    // the probe function; neither script tag is async or deferred
    EXPECT_EQ(count("defer"), 0u);
}

TEST(LoaderFiles, LogoStrokeStaysInsideTheViewBox) {
    const std::string page(loaderPage());
    std::smatch path;
    ASSERT_TRUE(std::regex_search(page, path, std::regex("<path d=\"([^\"]+)\"([^>]*)/>")));
    const std::string attributes = path[2];
    for (const char* attribute : {"fill=\"none\"", "stroke=\"#ff6b0b\"", "stroke-width=\"7\"",
                                  "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""}) {
        EXPECT_NE(attributes.find(attribute), std::string::npos) << attribute;
    }
    // Absolute commands only, so every number pair is a point; a curve stays
    // within the hull of its points, and the stroke reaches 3.5 beyond it.
    const std::string data = path[1];
    EXPECT_EQ(data.find_first_of("mlhvcsqtaz"), std::string::npos) << data;
    const std::regex number("-?[0-9.]+");
    std::vector<double> values;
    for (auto it = std::sregex_iterator(data.begin(), data.end(), number); it != std::sregex_iterator(); ++it) {
        values.push_back(std::stod(it->str()));
    }
    ASSERT_EQ(values.size() % 2, 0u);
    for (std::size_t i = 0; i < values.size(); i += 2) {
        EXPECT_GE(values[i], 3.5);
        EXPECT_LE(values[i], 54 - 3.5);
        EXPECT_GE(values[i + 1], 3.5);
        EXPECT_LE(values[i + 1], 34 - 3.5);
    }
}

TEST(LoaderAssets, ServesThePageAndPassesTheRestToTheHandler) {
    App app;
    app.server = "https://crm.example.cz";
    const shell::RequestHandler handler = serverScriptHandler(app);
    const std::string page(loaderPage());
    const std::string script = "window.VE_VAZAZO=\"https://crm.example.cz\";";
    struct Case {
        std::string method, path, query;
        int status;
        std::string contentType, body;
    };
    const std::string html = "text/html; charset=utf-8";
    const std::string js = "application/javascript";
    const std::string text = "text/plain; charset=utf-8";
    const Case cases[] = {
        {"GET", "/", "", 200, html, page},
        {"GET", "/index.html", "", 200, html, page},
        {"GET", "/index.html", "x=1", 200, html, page},
        {"GET", "//index.html", "", 200, html, page},
        {"GET", "/a/../index.html", "", 200, html, page},
        {"GET", "/../index.html", "", 200, html, page},
        {"GET", "/server.js", "", 200, js, script},
        {"GET", "/server.js", "x=1", 200, js, script},
        {"POST", "/server.js", "", 200, js, script},
        {"POST", "/index.html", "", 404, text, notFoundBody},
        {"POST", "/", "", 404, text, notFoundBody},
        // The handler sees the request's own path, not the cleaned lookup
        // name, and matches it exactly.
        {"GET", "/a/../server.js", "", 404, text, notFoundBody},
        {"GET", "//server.js", "", 404, text, notFoundBody},
        {"GET", "/missing", "", 404, text, notFoundBody},
        {"GET", "/loader/index.html", "", 404, text, notFoundBody},
        {"GET", "/Index.html", "", 404, text, notFoundBody},
    };
    for (const Case& c : cases) {
        shell::Request request;
        request.method = c.method;
        request.path = c.path;
        request.query = c.query;
        shell::ResponseWriter response;
        shell::serveAsset(loaderFiles, handler, request, response);
        const std::string label = c.method + " " + c.path + "?" + c.query;
        EXPECT_EQ(response.status(), c.status) << label;
        EXPECT_EQ(response.headers().get("Content-Type"), c.contentType) << label;
        EXPECT_EQ(response.body(), c.body) << label;
    }
}

}  // namespace
}  // namespace brikolt
