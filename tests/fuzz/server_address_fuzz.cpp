// URL reading and validServer: never a crash, and an accepted address is a
// base address that validServer accepts again unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "server_address.h"
#include "unicode_text.h"

using namespace brikolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const UrlReading reading = readUrl(text);
    if (!reading.err.empty()) FUZZ_CHECK(reading.url.hostPart.empty());

    const ServerAddress server = validServer(text);
    if (!server.err.empty()) {
        FUZZ_CHECK(server.err == errInvalid || server.err == errInsecure);
        FUZZ_CHECK(server.address.empty());
        return 0;
    }
    FUZZ_CHECK(server.address.starts_with("https://") || server.address.starts_with("http://"));

    // Read as a URL, the address is exactly its scheme and host part.
    const UrlReading url = readUrl(server.address);
    FUZZ_CHECK(url.err.empty() && url.url.hasHostPart);
    FUZZ_CHECK(url.url.scheme + "://" + url.url.hostPart == server.address);

    // Host names may hold any non-ASCII character, Unicode white space too,
    // which validation trims off the ends before it reads.
    if (trimSpace(server.address) != server.address) return 0;
    const ServerAddress again = validServer(server.address);
    FUZZ_CHECK(again.err.empty());
    FUZZ_CHECK(again.address == server.address);
    return 0;
}
