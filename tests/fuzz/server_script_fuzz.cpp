// The server script for any address: one assignment of a JSON string that
// decodes back to the address (invalid bytes as U+FFFD) and holds no raw
// <, >, & or line terminators.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app.h"
#include "fuzz_check.h"
#include "server_script.h"

using namespace brikolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    App app;
    app.server.assign(reinterpret_cast<const char*>(data), size);
    shell::Request request;
    request.method = "GET";
    request.path = "/server.js";
    shell::ResponseWriter response;
    serverScriptHandler(app)(request, response);

    FUZZ_CHECK(response.status() == 200);
    const std::string& body = response.body();
    constexpr std::string_view head = "window.VE_VAZAZO=";
    FUZZ_CHECK(body.starts_with(head) && body.ends_with(";"));
    const std::string_view literal = std::string_view(body).substr(head.size(), body.size() - head.size() - 1);
    FUZZ_CHECK(literal == jsonString(app.server));

    for (const std::string_view raw : {"<", ">", "&", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        FUZZ_CHECK(literal.find(raw) == std::string_view::npos);
    }
    // Strict parsing: one string token and nothing after it.
    const nlohmann::json decoded = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(decoded.is_string());
    FUZZ_CHECK(decoded.get<std::string>() == fuzz::withReplacement(app.server));
    return 0;
}
