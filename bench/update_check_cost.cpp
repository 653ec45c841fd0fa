// One update-check request as the program makes it (same limits, same
// first-value watch), timed, with the process's memory before and at peak.
//
//     bench_update_check <url>
// prints one JSON line: {"ms":…, "status":…, "err":…, "body":…, "rss_kib":…, "hwm_kib":…}

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "http_get.h"
#include "version_check.h"

namespace {

long statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }
    const long rss = statusField("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    brikolt::FirstValueWatch watch;
    const brikolt::HttpReply reply =
        brikolt::httpGet(argv[1], {}, [&watch](std::string_view piece) { return watch.feed(piece); });
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const brikolt::VersionDocument document = brikolt::decodeVersionInfo(reply.body);
    std::printf(
        "{\"ms\": %.1f, \"status\": %ld, \"err\": \"%s\", \"body\": %zu, \"version\": \"%s\", "
        "\"rss_kib\": %ld, \"hwm_kib\": %ld}\n",
        ms, reply.status, reply.err.c_str(), reply.body.size(), document.info.Version.c_str(), rss,
        statusField("VmHWM"));
    return 0;
}
