// Download file names: whatever the server suggests, the name (and each
// numbered variant of it) is one plain file name inside the download folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "download_name.h"
#include "fuzz_check.h"

namespace {

void checkStaysInside(const std::string& name) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
    const std::filesystem::path folder = "/home/u/Stažené";
    FUZZ_CHECK((folder / name).lexically_normal().parent_path() == folder);
    FUZZ_CHECK((folder / name).filename() == name);
    FUZZ_CHECK(name.size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view suggested(reinterpret_cast<const char*>(data), size);
    const std::string name = shell::safeDownloadName(suggested);

    checkStaysInside(name);
    FUZZ_CHECK(name.size() <= shell::maxDownloadNameBytes);
    FUZZ_CHECK(fuzz::withReplacement(name) == name);
    for (const char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(name.front() != '.' && name.front() != ' ' && name.back() != '.' && name.back() != ' ');
    // Nothing is left to clean in a clean name.
    FUZZ_CHECK(shell::safeDownloadName(name) == name);

    for (const unsigned n : {1u, 12u, std::numeric_limits<unsigned>::max()})
        checkStaysInside(shell::numberedName(name, n));
    return 0;
}
