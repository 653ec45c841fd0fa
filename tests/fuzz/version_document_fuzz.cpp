// The version document's decoding together with the watch that ends the
// transfer: fed in random pieces, the watch says "ended" exactly where the
// first value ends, and the document cut there decodes as the whole body.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "version_check.h"

using namespace brikolt;

namespace {

constexpr std::size_t never = std::string_view::npos;

// Where the watch first says "ended" (the index of that byte) when fed one
// byte at a time.
std::size_t bytewiseEnd(std::string_view body) {
    FirstValueWatch watch;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (watch.feed(body.substr(i, 1))) {
            FUZZ_CHECK(watch.feed(""));
            return i;
        }
    }
    return never;
}

// Pieces of 1 to 32 bytes, chosen by the body itself so each input has its own split.
void checkPieces(std::string_view body, std::size_t endsAt) {
    std::minstd_rand random(static_cast<std::uint32_t>(std::hash<std::string_view>{}(body)));
    std::uniform_int_distribution<std::size_t> length(1, 32);
    FirstValueWatch watch;
    bool ended = false;
    for (std::size_t at = 0; at < body.size();) {
        const std::string_view piece = body.substr(at, length(random));
        const bool now = watch.feed(piece);
        if (ended) FUZZ_CHECK(now);
        if (now && !ended) FUZZ_CHECK(endsAt >= at && endsAt < at + piece.size());
        ended = now;
        at += piece.size();
    }
    FUZZ_CHECK(ended == (endsAt != never));
}

bool sameInfo(const versionInfo& a, const versionInfo& b) {
    return a.Version == b.Version && a.DownloadURL == b.DownloadURL && a.Notes == b.Notes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const VersionDocument whole = decodeVersionInfo(body);
    if (!whole.err.empty()) FUZZ_CHECK(sameInfo(whole.info, {}));

    const std::size_t endsAt = bytewiseEnd(body);
    checkPieces(body, endsAt);

    const std::size_t first = body.find_first_not_of(" \t\r\n");
    const bool followed = first != never && (body[first] == '{' || body[first] == '[' || body[first] == '"');
    if (endsAt == never) {
        // A value the watch follows that never ends cannot decode.
        if (followed) FUZZ_CHECK(!whole.err.empty());
        return 0;
    }
    FUZZ_CHECK(followed);
    if (endsAt >= versionBodyLimit) return 0;

    // A transfer stopped where the watch says so gets the same document.
    const std::string_view cut = body.substr(0, endsAt + 1);
    const VersionDocument stopped = decodeVersionInfo(cut);
    FUZZ_CHECK(stopped.err == whole.err);
    FUZZ_CHECK(sameInfo(stopped.info, whole.info));

    static constexpr std::string_view names[] = {"version", "download_url", "notes"};
    const fuzz::Expected expected = fuzz::expectedMembers(fuzz::withReplacement(cut), names);
    if (expected.verdict == fuzz::Verdict::Fails) FUZZ_CHECK(!whole.err.empty());
    if (expected.verdict == fuzz::Verdict::Reads) {
        FUZZ_CHECK(whole.err.empty());
        FUZZ_CHECK(sameInfo(whole.info, {expected.values[0], expected.values[1], expected.values[2]}));
    }
    return 0;
}
