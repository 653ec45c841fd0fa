#pragma once

// One plain GET for the update check; the client library stays behind this
// header so the core never sees it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brikolt {

// Empty means no error; never shown to the user.
using Error = std::string;

struct HttpLimits {
    // Covers connecting, TLS, every redirect and the whole body.
    std::chrono::milliseconds timeout{10000};
    // Most bytes of the body, as delivered after transfer decompression.
    std::size_t maxBody = 65536;
    // Most requests in a redirect chain, the first included.
    long maxRequests = 10;
    // A PEM file of the certificates to trust instead of the system's; empty:
    // the system's. Only tests set it (a loopback server of their own); the
    // Windows client always uses the system's.
    std::string trustedCertificates;
};

struct HttpReply {
    long status = 0;
    std::string body;
    Error err;
};

// Called with each piece of the body as it is kept; returning true ends the
// transfer there, as reaching maxBody does, without an error.
using BodyWatch = std::function<bool(std::string_view piece)>;

// "Brikolt/<version>": the User-Agent of every request.
std::string userAgent();

// Fetches `url` (http or https only, redirects included) and returns the
// final status with the first maxBody bytes of its body. Any status is a
// reply; failing to get one (connection, TLS, time-out, too many redirects,
// another scheme) is an error. Safe to call from any thread.
HttpReply httpGet(const std::string& url, const HttpLimits& limits = {}, const BodyWatch& watch = {});

}  // namespace brikolt
