#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "http_get.h"

namespace brikolt {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// Once per process and before any handle exists. Never undone: a request may
// still be running on its own thread when the process ends.
CURLcode initialiseOnce() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

struct BodySink {
    std::string body;
    std::size_t limit;
    const BodyWatch& watch;
    bool stopped = false;  // by the limit or the watch, not by a fault
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t length = size * count;
    const std::size_t take = std::min(length, sink.limit - sink.body.size());
    sink.body.append(data, take);
    const bool watchDone = take > 0 && sink.watch && sink.watch(std::string_view(data, take));
    if (take < length || watchDone || sink.body.size() == sink.limit) {
        // Anything but the full count makes the client end the transfer.
        sink.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Watches the address of each response in a redirect chain: once a hop was
// https, a plain one is refused (the network could write its reply), before
// its request is sent.
struct SchemeWatch {
    CURL* handle;
    bool secure = false;
    bool downgraded = false;
};

// The scheme a Location value names, in lower case; empty for a relative one,
// which stays on its response's scheme.
std::string locationScheme(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::string scheme;
    for (const char c : value) {
        if (c == ':') return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = !scheme.empty() && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        if (!letter && !other) return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return {};
}

std::size_t watchScheme(char* data, std::size_t size, std::size_t count, void* user) {
    auto& watch = *static_cast<SchemeWatch*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        char* url = nullptr;
        curl_easy_getinfo(watch.handle, CURLINFO_EFFECTIVE_URL, &url);
        const bool secure = url && std::string_view(url).starts_with("https://");
        if (watch.secure && !secure) {
            watch.downgraded = true;
            return 0;
        }
        watch.secure = watch.secure || secure;
        return length;
    }
    constexpr std::string_view location = "location:";
    if (watch.secure && line.size() > location.size()) {
        bool named = true;
        for (std::size_t i = 0; i < location.size(); ++i) {
            const char c = line[i];
            named = named && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == location[i];
        }
        if (named) {
            const std::string scheme = locationScheme(line.substr(location.size()));
            if (!scheme.empty() && scheme != "https") {
                watch.downgraded = true;
                return 0;
            }
        }
    }
    return length;
}

HttpReply fetch(const std::string& url, const HttpLimits& limits, const BodyWatch& watch) {
    if (initialiseOnce() != CURLE_OK) return {0, {}, "client unavailable"};
    const EasyHandle handle(curl_easy_init());
    if (!handle) return {0, {}, "client unavailable"};
    CURL* const h = handle.get();

    BodySink sink{{}, limits.maxBody, watch};
    // A time-out of 0 would mean none at all.
    const long timeoutMs = std::max<long>(1, static_cast<long>(limits.timeout.count()));

    CURLcode setup = CURLE_OK;
    const auto set = [&setup](CURLcode code) {
        if (setup == CURLE_OK) setup = code;
    };
    const std::string agent = userAgent();
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // An https address is never followed to a plain one; the watch below
    // covers a chain that only turns secure on the way.
    const bool secureStart = std::string_view(url).starts_with("https://");
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secureStart ? "https" : "http,https"));
    SchemeWatch schemes{h};
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, watchScheme));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &schemes));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, std::max(0L, limits.maxRequests - 1)));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepBody));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    if (!limits.trustedCertificates.empty()) {
        set(curl_easy_setopt(h, CURLOPT_CAINFO, limits.trustedCertificates.c_str()));
        set(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
    }
    if (setup != CURLE_OK) return {0, {}, curl_easy_strerror(setup)};

    const CURLcode code = curl_easy_perform(h);
    if (schemes.downgraded) return {0, {}, "redirect away from https"};
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.stopped)) return {0, {}, curl_easy_strerror(code)};

    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return {0, {}, "no status"};
    return {status, std::move(sink.body), {}};
}

}  // namespace

HttpReply httpGet(const std::string& url, const HttpLimits& limits, const BodyWatch& watch) {
    HttpReply reply = fetch(url, limits, watch);
    // The request's buffers (with https, the certificate store's too) are
    // freed with its handle, but the thread's heap would keep their pages.
    malloc_trim(0);
    return reply;
}

}  // namespace brikolt
