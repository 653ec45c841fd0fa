// The Linux client on libsoup 3, the HTTP library WebKitGTK already brings
// into the process, so the update check maps no library of its own.

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http_get.h"

namespace brikolt {
namespace {

template <typename T, auto Free>
struct Release {
    void operator()(T* p) const { Free(p); }
};
template <typename T>
using Object = std::unique_ptr<T, Release<T, g_object_unref>>;
using Uri = std::unique_ptr<GUri, Release<GUri, g_uri_unref>>;
using GlibError = std::unique_ptr<GError, Release<GError, g_error_free>>;
using Source = std::unique_ptr<GSource, Release<GSource, g_source_unref>>;
using Context = std::unique_ptr<GMainContext, Release<GMainContext, g_main_context_unref>>;
using Result = Object<GAsyncResult>;

// The call's own main context, thread-default on the calling thread while the
// call runs: every callback of its operations comes back to the loop below on
// this thread, none to the default context the window's toolkit runs.
class OwnContext {
public:
    OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
    ~OwnContext() {
        settle();  // what the session left behind (connections closing)
        g_main_context_pop_thread_default(context_.get());
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

    GMainContext* get() const { return context_.get(); }

    // Runs what is ready now, without waiting.
    void settle() const {
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
    }

    // Runs the loop until the operation whose callback is keepResult(slot)
    // has finished. Every operation finishes, cancelled ones too, so the slot
    // is never written after this returns.
    Result wait(Result& slot) const {
        while (!slot) g_main_context_iteration(context_.get(), TRUE);
        return std::move(slot);
    }

private:
    Context context_;
};

void keepResult(GObject*, GAsyncResult* result, gpointer slot) {
    static_cast<Result*>(slot)->reset(G_ASYNC_RESULT(g_object_ref(result)));
}

// One deadline for connecting, TLS, every redirect and the body: when it
// passes, whatever is pending on the cancellable fails at once.
class Deadline {
public:
    Deadline(GMainContext* context, std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        // A time-out of 0 would have passed before the request began.
        const auto ms = std::clamp<long long>(timeout.count(), 1, G_MAXINT);
        source_.reset(g_timeout_source_new(static_cast<guint>(ms)));
        g_source_set_callback(source_.get(), expire, this, nullptr);
        g_source_attach(source_.get(), context);
    }
    ~Deadline() { g_source_destroy(source_.get()); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool passed() const { return passed_; }
    // Nothing more is wanted: what is pending ends now.
    void end() const { g_cancellable_cancel(cancellable_.get()); }

    Error describe(const GlibError& error) const {
        if (passed_) return "timed out";
        return error ? error->message : "failed";
    }

private:
    static gboolean expire(gpointer self) {
        auto& deadline = *static_cast<Deadline*>(self);
        deadline.passed_ = true;
        deadline.end();
        return G_SOURCE_REMOVE;
    }

    Object<GCancellable> cancellable_;
    Source source_;
    bool passed_ = false;
};

// A response's body stream. It is closed through the loop with the call's
// cancellable, so closing never blocks past the deadline, whatever the
// library does with a body left unread (libsoup 3 drops its connection).
class Body {
public:
    Body(GInputStream* stream, const OwnContext& context, const Deadline& deadline)
        : stream_(stream), context_(context), deadline_(deadline) {}
    ~Body() {
        if (!stream_) return;
        Result closed;
        g_input_stream_close_async(stream_.get(), G_PRIORITY_DEFAULT, deadline_.cancellable(), keepResult, &closed);
        const Result done = context_.wait(closed);
        g_input_stream_close_finish(stream_.get(), done.get(), nullptr);
        // The session takes a finished response's connection back in a
        // callback of its own: before the next request, so it can reuse it.
        context_.settle();
    }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    explicit operator bool() const { return static_cast<bool>(stream_); }

    // Keeps up to `limit` bytes of the body, as decoded (the session's content
    // decoder undoes gzip and the like); reaching the limit or the watch's end
    // is no error.
    Error read(std::size_t limit, const BodyWatch& watch, std::string& body) const {
        char buffer[16384];
        while (body.size() < limit) {
            const std::size_t want = std::min(sizeof buffer, limit - body.size());
            Result slot;
            g_input_stream_read_async(stream_.get(), buffer, want, G_PRIORITY_DEFAULT, deadline_.cancellable(),
                                      keepResult, &slot);
            const Result done = context_.wait(slot);
            GError* raw = nullptr;
            const gssize got = g_input_stream_read_finish(stream_.get(), done.get(), &raw);
            const GlibError error(raw);
            if (got < 0) return deadline_.describe(error);
            if (got == 0) return {};
            const std::string_view piece(buffer, static_cast<std::size_t>(got));
            body.append(piece);
            if (watch && watch(piece)) return {};
        }
        return {};
    }

private:
    Object<GInputStream> stream_;
    const OwnContext& context_;
    const Deadline& deadline_;
};

// libsoup's flags for parsing http addresses, as C++ wants their type.
constexpr auto uriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool hasScheme(GUri* uri, const char* scheme) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), scheme) == 0; }

// Only http and https addresses with a host are ever asked for.
bool isHttp(GUri* uri) {
    const char* host = g_uri_get_host(uri);
    return (hasScheme(uri, "http") || hasScheme(uri, "https")) && host && *host;
}

bool isRedirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` taken relative to `base`, without its fragment; null when it is
// no http or https address.
Uri nextAddress(GUri* base, const char* location) {
    const Uri parsed(g_uri_parse_relative(base, location, uriFlags, nullptr));
    if (!parsed || !isHttp(parsed.get())) return nullptr;
    return Uri(soup_uri_copy(parsed.get(), SOUP_URI_FRAGMENT, nullptr, SOUP_URI_NONE));
}

HttpReply fetch(const std::string& url, const HttpLimits& limits, const BodyWatch& watch) {
    Uri address(g_uri_parse(url.c_str(), uriFlags, nullptr));
    if (!address || !isHttp(address.get())) return {0, {}, "not an http or https address"};
    address.reset(soup_uri_copy(address.get(), SOUP_URI_FRAGMENT, nullptr, SOUP_URI_NONE));

    const OwnContext context;
    const Deadline deadline(context.get(), limits.timeout);
    // The session's own I/O time-out is off: the deadline is the only one.
    // Its defaults stay: the system's proxy settings, no cookie jar, no
    // credentials (the authentication manager has none to give), and the
    // content decoder, which asks for compressed transfer.
    const std::string agent = userAgent();
    const Object<SoupSession> session(
        soup_session_new_with_options("user-agent", agent.c_str(), "timeout", 0u, nullptr));
    if (!limits.trustedCertificates.empty()) {
        GError* raw = nullptr;
        const Object<GTlsDatabase> trusted(g_tls_file_database_new(limits.trustedCertificates.c_str(), &raw));
        const GlibError error(raw);
        if (!trusted) return {0, {}, error ? error->message : "no certificates"};
        soup_session_set_tls_database(session.get(), trusted.get());
    }

    // Ending what is pending first lets an open body close without reading on.
    const auto fail = [&deadline](Error err) {
        deadline.end();
        return HttpReply{0, {}, std::move(err)};
    };

    // Redirects are followed here, hop by hop, to count them and to refuse a
    // plain hop once the chain was secure (the network could write its
    // reply), before its request is sent.
    bool secure = false;
    const long allowed = std::max(1L, limits.maxRequests);
    for (long sent = 1;; ++sent) {
        secure = secure || hasScheme(address.get(), "https");
        const Object<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, address.get()));
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        Result slot;
        soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, deadline.cancellable(), keepResult,
                                &slot);
        const Result done = context.wait(slot);
        GError* raw = nullptr;
        const Body body(soup_session_send_finish(session.get(), done.get(), &raw), context, deadline);
        const GlibError error(raw);
        if (!body) return fail(deadline.describe(error));

        const guint status = soup_message_get_status(message.get());
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
        if (!isRedirect(status) || !location) {
            std::string kept;
            const Error err = body.read(limits.maxBody, watch, kept);
            if (!err.empty()) return fail(err);
            deadline.end();
            return {static_cast<long>(status), std::move(kept), {}};
        }
        if (sent >= allowed) return fail("too many redirects");
        Uri next = nextAddress(address.get(), location);
        if (!next) return fail("redirect to an address other than http or https");
        if (secure && !hasScheme(next.get(), "https")) return fail("redirect away from https");
        // Read to its end, a redirect's body leaves its connection to the
        // next hop; a longer one than a document's limit is dropped with it.
        std::string skipped;
        body.read(limits.maxBody, {}, skipped);
        address = std::move(next);
    }
}

}  // namespace

HttpReply httpGet(const std::string& url, const HttpLimits& limits, const BodyWatch& watch) {
    HttpReply reply = fetch(url, limits, watch);
    // The call's buffers (with https, the certificate store's too) are freed
    // with its session, but the thread's heap would keep their pages.
    malloc_trim(0);
    return reply;
}

}  // namespace brikolt
