/*
 * Fetches an http or https address with blocking WinHTTP calls, and follows redirects, answers a
 * proxy's login request and undoes compression in its own code. httpGet fixes one deadline at the
 * start; each hop then opens its own connection and request on the shared session. An answer that
 * is not followed as a redirect is read in pieces of at most 64 KiB, which pass through an
 * Inflater if compressed and end in a BodySink, whose done flag stops the reading. A failure gives
 * status 0, an empty body and an error text, so a partly read body is not handed out.
 */
#include <windows.h>

#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

#include "http_get.h"
#include "wide_text.h"

namespace brikolt {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

// Call it directly after the failed call, as a later one can replace the thread's last error. In a
// return statement the text is built before the handles' destructors run.
Error failure(const char* what) { return std::string(what) + " failed (" + std::to_string(GetLastError()) + ")"; }

// "http" or "https" in lower case, else empty.
std::string httpScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://")) return scheme;
    return {};
}

// The address a redirect's Location names, taken relative to `base`.
std::string resolveLocation(const std::string& base, std::string location) {
    location = location.substr(0, location.find('#'));
    const std::size_t colon = location.find(':');
    const std::size_t delimiter = location.find_first_of("/?");
    // A colon counts only before the first slash or question mark: "mailto:x" is absolute, "/a:b"
    // is not. Any scheme is returned as it stands; httpGet refuses those other than http and
    // https.
    if (colon != std::string::npos && colon > 0 && colon < delimiter &&
        std::isalpha(static_cast<unsigned char>(location[0])))
        return location;  // has a scheme of its own
    const std::size_t authority = base.find("://") + 3;
    const std::size_t pathStart = std::min(base.find_first_of("/?", authority), base.size());
    if (location.starts_with("//")) return base.substr(0, authority - 2) + location;
    if (location.starts_with("/")) return base.substr(0, pathStart) + location;
    const std::string path = base.substr(pathStart, base.find('?', pathStart) - pathStart);
    if (location.empty() || location.starts_with("?"))
        return base.substr(0, pathStart) + (path.empty() ? "/" : path) + location;
    // What follows the last slash is replaced: "c" against "/a/b" gives "/a/c".
    const std::size_t lastSlash = path.rfind('/');
    const std::string directory = lastSlash == std::string::npos ? "/" : path.substr(0, lastSlash + 1);
    return base.substr(0, pathStart) + directory + location;
}

struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query
    bool secure = false;
};

std::optional<Target> crack(const std::string& url) {
    const std::wstring wide = wideFromUtf8(url.substr(0, url.find('#')));
    // A null pointer with a length of -1 makes WinHttpCrackUrl point into `wide` instead of
    // copying, so the parts must be copied into the Target before that string goes.
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, L"/");
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return target;
}

// The system's proxy settings; Windows before 8.1 knows only WinHTTP's own.
Internet openSession() {
    const std::wstring agent = wideFromUtf8(userAgent());
    Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return session;
    // Redirects are followed here, one deadline across all of them.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    return session;
}

// Every blocking step may take at most what is left of the deadline.
bool limitTo(HINTERNET request, Clock::time_point deadline) {
    // The cast rounds down, so less than a millisecond left counts as passed. A 0 must not get
    // through: WinHTTP takes it as no time-out at all.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    return WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    // This first call only asks for the size in bytes, terminator included; a missing header fails
    // with another error and gives nullopt. The second call reports the size without the
    // terminator: a value of 20 characters gives 42, then 40.
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

// Keeps the body up to the limit and tells when to stop reading.
struct BodySink {
    std::string body;
    std::size_t limit;
    const BodyWatch& watch;
    bool done = false;  // by the limit or the watch

    void keep(std::string_view piece) {
        // The body never grows past the limit, so the subtraction cannot wrap. With limit 10 and 8
        // bytes kept, a piece of 5 adds 2 and sets done; with limit 0 the first piece adds nothing
        // and sets it too.
        const std::string_view taken = piece.substr(0, limit - body.size());
        body.append(taken);
        if (body.size() == limit || (!taken.empty() && watch && watch(taken))) done = true;
    }
};

// gzip or zlib-wrapped deflate, told apart by their headers.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    bool ended = false;

    // 15 allows the largest window, 32 KiB; adding 32 makes zlib detect a gzip or zlib header
    // itself.
    Inflater() { ready = inflateInit2(&stream, 15 + 32) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False when the data is not a valid compressed stream.
    bool feed(std::string_view input, BodySink& sink) {
        if (ended) return true;  // whatever follows the stream is not body
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        char out[16384];
        // One piece can expand to many times its size, so output is taken 16 KiB at a time and the
        // sink can stop it at the limit before the input is used up.
        while (!sink.done) {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            const int code = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that no progress was possible, for example when the previous
            // round filled `out` exactly and used all the input; it is not corruption.
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return false;
            const std::size_t produced = sizeof out - stream.avail_out;
            if (produced > 0) sink.keep(std::string_view(out, produced));
            if (code == Z_STREAM_END) {
                ended = true;
                // The compressed stream marks its own end, so httpGet stops here instead of
                // waiting for more from the connection.
                sink.done = true;
                return true;
            }
            // Used-up input alone is no reason to leave: after a full `out`, zlib may still hold
            // decoded bytes for the next round.
            if (produced == 0 && stream.avail_in == 0) return true;  // needs more input
            if (code == Z_BUF_ERROR && produced == 0) return true;
        }
        return true;
    }
};

// A proxy that asks for Negotiate or NTLM gets the logged-on user's
// credentials (null name and password), as the system's own programs do;
// other schemes would need a password from the user, so the 407 stands.
bool answerProxy(HINTERNET request) {
    DWORD supported = 0, first = 0, target = 0;
    if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY)
        return false;
    DWORD scheme = 0;
    if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE)
        scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
    else if (supported & WINHTTP_AUTH_SCHEME_NTLM)
        scheme = WINHTTP_AUTH_SCHEME_NTLM;
    else
        return false;
    // Logged-on credentials go to the proxy whatever the autologon policy.
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
    // This only stores the credentials on the request; the caller must send the same request again
    // for them to be used.
    return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

bool isRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpReply httpGet(const std::string& url, const HttpLimits& limits, const BodyWatch& watch) {
    const Clock::time_point deadline = Clock::now() + limits.timeout;
    const Internet session = openSession();
    if (!session) return {0, {}, failure("WinHttpOpen")};

    std::string current = url;
    // Counts hops, the first request included: with maxRequests 3, two redirects are followed and
    // a third ends the loop with an error. A second attempt for the proxy is not counted.
    for (long requests = 0; requests < limits.maxRequests; ++requests) {
        if (httpScheme(current).empty()) return {0, {}, "unsupported scheme"};
        const std::optional<Target> target = crack(current);
        if (!target) return {0, {}, "malformed address"};

        const Internet connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
        if (!connection) return {0, {}, failure("WinHttpConnect")};
        const Internet request(WinHttpOpenRequest(connection.get(), L"GET", target->path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  target->secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return {0, {}, failure("WinHttpOpenRequest")};
        // Authentication stays on so that a proxy asking for it (407) can be
        // answered with the logged-on user's credentials below.
        DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

        DWORD status = 0;
        // At most two sends: a first 407 may be answered, a second one leaves the loop and is
        // treated as an ordinary status.
        for (int attempt = 0;; ++attempt) {
            if (!limitTo(request.get(), deadline)) return {0, {}, "timed out"};
            // Compressed bodies are undone here: WinHTTP does so only from
            // Windows 8.1 on (and Wine not at all).
            static constexpr wchar_t acceptEncoding[] = L"Accept-Encoding: gzip, deflate\r\n";
            if (!WinHttpSendRequest(request.get(), acceptEncoding, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                                    0, 0))
                return {0, {}, failure("sending the request")};
            if (!WinHttpReceiveResponse(request.get(), nullptr)) return {0, {}, failure("receiving the response")};

            DWORD size = sizeof status;
            if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
                return {0, {}, "no status"};
            if (status != HTTP_STATUS_PROXY_AUTH_REQ || attempt > 0 || !answerProxy(request.get())) break;
        }

        if (isRedirect(status)) {
            // A redirect status without a Location falls through and is returned with its body,
            // like any final answer.
            if (const std::optional<std::wstring> location = header(request.get(), WINHTTP_QUERY_LOCATION)) {
                std::string next = resolveLocation(current, utf8FromWide(*location));
                // Once secure, always secure: a plain hop would let the network write the reply.
                if (target->secure && httpScheme(next) != "https") return {0, {}, "redirect away from https"};
                current = std::move(next);
                continue;
            }
        }

        std::optional<Inflater> inflater;
        // A missing header reads as no encoding. The whole value must match, so a list such as
        // "gzip, br" is refused rather than passed on undecoded.
        std::string encoding = utf8FromWide(header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING).value_or(L""));
        for (char& c : encoding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
            inflater.emplace();
            if (!inflater->ready) return {0, {}, "decompression unavailable"};
        } else if (!encoding.empty() && encoding != "identity") {
            return {0, {}, "unsupported content encoding"};
        }

        BodySink sink{{}, limits.maxBody, watch};
        std::string buffer;
        while (!sink.done) {
            if (!limitTo(request.get(), deadline)) return {0, {}, "timed out"};
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.get(), &available)) return {0, {}, failure("reading the body")};
            if (available == 0) break;
            // Caps one read at 64 KiB; what is left shows up as available in the next round, after
            // the deadline has been checked again.
            buffer.resize(std::min<DWORD>(available, 65536));
            DWORD got = 0;
            if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                return {0, {}, failure("reading the body")};
            if (got == 0) break;
            const std::string_view piece(buffer.data(), got);
            if (!inflater) {
                sink.keep(piece);
            } else if (!inflater->feed(piece, sink)) {
                return {0, {}, "corrupt compressed body"};
            }
        }
        // An HTTP error status such as 404 is no failure here: it comes with its body and an empty
        // error text.
        return {static_cast<long>(status), std::move(sink.body), {}};
    }
    return {0, {}, "too many redirects"};
}

}  // namespace brikolt
