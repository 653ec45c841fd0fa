// parseVer and newer: never negative, and newer is a strict order.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "version_check.h"

using namespace brikolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Both strings end at 64 bytes at the latest, so the remainder always goes to c, which alone
    // can be longer; short input leaves strings empty.
    const std::string a = input.ConsumeRandomLengthString(64);
    const std::string b = input.ConsumeRandomLengthString(64);
    const std::string c = input.ConsumeRemainingBytesAsString();

    for (const std::string* text : {&a, &b, &c}) {
        const ParsedVersion v = parseVer(*text);
        FUZZ_CHECK(v.major >= 0 && v.minor >= 0 && v.patch >= 0);
    }
    FUZZ_CHECK(!newer(a, a));
    FUZZ_CHECK(!(newer(a, b) && newer(b, a)));
    // Texts may differ and still tie, but only when they parse to the same version; a tie between
    // different versions would break the order.
    if (!newer(a, b) && !newer(b, a)) FUZZ_CHECK(parseVer(a) == parseVer(b));
    if (newer(a, b) && newer(b, c)) FUZZ_CHECK(newer(a, c));
    return 0;
}
