// The update check over TLS: an https address is followed only to https.
// A small TLS server on loopback with a certificate made for the run, which
// the client is told to trust; plain servers count the connections they get.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http_get.h"
#include "support/loopback_socket.h"

namespace brikolt {
namespace {

using namespace std::chrono_literals;

// Turns an OpenSSL free function into a deleter type, so each handle below is released when its
// unique_ptr goes out of scope. A unique_ptr does not call its deleter for a null pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// A self-signed certificate for 127.0.0.1, valid for a day.
struct Identity {
    Key key{EVP_EC_gen("P-256")};
    Certificate certificate{X509_new()};

    // Signing comes last because the signature covers the names, dates, public key and extensions;
    // changing any of them afterwards would invalidate it.
    Identity() {
        X509* c = certificate.get();
        // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        // Starts a minute in the past, so the certificate is already valid when the first
        // handshake happens.
        X509_gmtime_adj(X509_getm_notBefore(c), -60);
        X509_gmtime_adj(X509_getm_notAfter(c), 86400);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, as a self-signed certificate requires; the
        // extension context below also names c in both roles.
        X509_set_issuer_name(c, name);
        X509_set_pubkey(c, key.get());
        X509V3_CTX ctx;
        // No configuration database stands behind the context; the extension values below are
        // complete in themselves.
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
        // A client that connects to an IP address looks for it among the alternative names, as an
        // IP entry. CA:TRUE lets the same certificate act as the authority the client is told to
        // trust.
        for (const auto& [nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // Adds a copy at the end of the list, so the original still has to be freed here.
            X509_add_ext(c, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(c, key.get(), EVP_sha256());
    }

    // Writes the certificate without its key, which is all a client needs for trust. It returns
    // void because ASSERT_NE leaves the function with a plain return.
    void writePem(const std::filesystem::path& path) const {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        PEM_write_X509(file, certificate.get());
        std::fclose(file);
    }
};

// Answers each request with handler(target): a whole response.
class Server {
public:
    using Handler = std::function<std::string(const std::string& target)>;

    // A null tls makes this a plain HTTP server. The thread starts last, after the context is
    // complete, since run() uses the context to choose how to serve.
    Server(const Identity* tls, Handler handler)
        : handler_(std::move(handler)), listener_(test::bindLoopback(true, port_)) {
        if (tls) {
            context_.reset(SSL_CTX_new(TLS_server_method()));
            SSL_CTX_use_certificate(context_.get(), tls->certificate.get());
            SSL_CTX_use_PrivateKey(context_.get(), tls->key.get());
        }
        thread_ = std::thread([this] { run(); });
    }
    // The thread looks at the flag between connections, so a request in progress is finished
    // before the join returns.
    ~Server() {
        stopping_ = true;
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }

private:
    // One connection at a time is all these tests need.
    void run() {
        while (!stopping_) {
            if (!test::waitReadable(listener_, 20ms)) continue;
            test::Socket connection = test::acceptConnection(listener_);
            if (!connection.valid()) continue;
            // Counted before anything is read, so even a client that connects and sends nothing
            // shows up.
            ++connections_;
            context_ ? serveTls(connection) : servePlain(connection);
        }
    }

    // Takes the read operation as a parameter so that plain and TLS connections share the parsing.
    // Returns the request target, or an empty string if the connection ends before the head is
    // complete.
    std::string readHead(const std::function<long(char*, std::size_t)>& read) const {
        std::string head;
        char buffer[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const long got = read(buffer, sizeof buffer);
            if (got <= 0) return {};
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // In "GET /to/x HTTP/1.1" the target starts at 4 and the next space is at 9, which gives
        // the five characters "/to/x".
        const std::size_t start = head.find(' ') + 1;
        return head.substr(start, head.find(' ', start) - start);
    }

    void servePlain(const test::Socket& connection) {
        const std::string target = readHead([&](char* b, std::size_t n) {
            // Two seconds of silence count as a failed read, so a stalled client cannot block the
            // only serving thread for long.
            return test::waitReadable(connection, 2s) ? test::receiveSome(connection, b, n) : -1L;
        });
        if (target.empty()) return;
        const std::string reply = handler_(target);
        test::sendSome(connection, reply);
    }

    void serveTls(const test::Socket& connection) {
        const Session session(SSL_new(context_.get()));
        // The session merely uses the descriptor; the socket object still owns and closes it.
        SSL_set_fd(session.get(), static_cast<int>(connection.get()));
        // Without a completed handshake there is no request to answer, though the connection has
        // already been counted.
        if (SSL_accept(session.get()) != 1) return;
        const std::string target =
            readHead([&](char* b, std::size_t n) { return static_cast<long>(SSL_read(session.get(), b, int(n))); });
        if (target.empty()) return;
        const std::string reply = handler_(target);
        SSL_write(session.get(), reply.data(), static_cast<int>(reply.size()));
        // Sends the TLS closing message, so the client sees an orderly end and not a cut-off
        // stream.
        SSL_shutdown(session.get());
    }

    Handler handler_;
    // Declared before listener_, so that its 0 is set before bindLoopback() stores the chosen
    // port.
    int port_ = 0;
    test::Socket listener_;
    Context context_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// "/to/<address>" redirects there; anything else is the version document.
std::string redirectOrDocument(const std::string& target) {
    if (target.starts_with("/to/")) {
        return "HTTP/1.1 302 Found\r\nLocation: " + target.substr(4) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    const std::string body = R"({"version": "9.9.9"})";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpsRedirect, AnHttpsAddressIsFollowedToHttpsOnly) {
    const Identity identity;
    // The process id keeps test runs that share the temporary folder from overwriting each other's
    // certificate.
    const std::filesystem::path trusted =
        std::filesystem::temp_directory_path() / ("brikolt-trust-" + std::to_string(::getpid()) + ".pem");
    identity.writePem(trusted);
    HttpLimits limits;
    limits.timeout = 5s;
    limits.trustedCertificates = trusted.string();

    const Server secure(&identity, redirectOrDocument);
    const Server plain(nullptr, redirectOrDocument);
    const std::string document = plain.url("/version.json");

    struct Case {
        const char* name;
        std::string url;
        bool followed;
        int plainConnections;  // what the plain server sees
    };
    // A count of 0 for "https to http" shows that the address is refused before any connection is
    // made. In "http to https to http" the one plain connection is the first hop; the rule takes
    // effect once the chain has reached https, even though it began with http.
    const Case cases[] = {
        {"https itself", secure.url("/version.json"), true, 0},
        {"https to https", secure.url("/to/" + secure.url("/version.json")), true, 0},
        {"https to http", secure.url("/to/" + document), false, 0},
        {"http to https to http", plain.url("/to/" + secure.url("/to/" + document)), false, 1},
        {"http to http", plain.url("/to/" + document), true, 2},
    };
    // connections() never goes back to zero, so the expected counts are summed up: 0, 0, 0, 1 and
    // 3 after the five cases.
    int seen = 0;
    for (const Case& c : cases) {
        const HttpReply reply = httpGet(c.url, limits);
        if (c.followed) {
            EXPECT_EQ(reply.err, "") << c.name;
            EXPECT_EQ(reply.status, 200) << c.name;
            EXPECT_EQ(reply.body, R"({"version": "9.9.9"})") << c.name;
        } else {
            EXPECT_NE(reply.err, "") << c.name;
            EXPECT_EQ(reply.body, "") << c.name;
        }
        seen += c.plainConnections;
        EXPECT_EQ(plain.connections(), seen) << c.name << ": the plain server was asked";
    }
    std::filesystem::remove(trusted);
}

}  // namespace
}  // namespace brikolt
