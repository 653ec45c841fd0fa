// The configuration file's decoding, compared with the library's own
// document parser wherever that one can tell.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "server_config.h"

using namespace brikolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ServerConfig config = decodeServerConfig(text);
    // A failed decode must not hand back a half-read server.
    if (!config.err.empty()) FUZZ_CHECK(config.server.empty());

    static constexpr std::string_view names[] = {"server"};
    const fuzz::Expected expected = fuzz::expectedMembers(text, names);
    // An Unknown verdict, as for {"n":1e999}, skips both comparisons.
    if (expected.verdict == fuzz::Verdict::Fails) FUZZ_CHECK(!config.err.empty());
    if (expected.verdict == fuzz::Verdict::Reads) {
        FUZZ_CHECK(config.err.empty());
        // Names match regardless of ASCII case and the last string wins:
        // {"SERVER":"a","server":"b"} must give "b", while a later null keeps the earlier value.
        FUZZ_CHECK(config.server == expected.values[0]);
    }
    return 0;
}
