/*
 * Runs httpGet() against a small loopback server and checks statuses, redirects, refused schemes,
 * time-outs, body limits and early stopping. A test gives LoopbackServer a handler; the server
 * reads one request head per connection, records it and lets the handler write raw bytes through a
 * Peer. The request list is shared between threads under a mutex, while the stop flag and the
 * connection count are atomics. A request is recorded before its handler runs, so once a reply has
 * arrived, requests() already includes it.
 */
#include "http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "support/loopback_socket.h"
#include "support/test_environment.h"
#include "version_check.h"

namespace brikolt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::Socket;

// Cut out of the received text by serve(), then passed to the handler and kept for the test to
// inspect.
struct Request {
    std::string method;
    std::string target;
    std::string head;    // request line and header fields
    std::string origin;  // "http://127.0.0.1:port" of the server
};

// One accepted connection as a handler sees it. Every wait gives up once the
// client has gone or the server is being stopped, so no thread outlives it.
class Peer {
public:
    // Keeps references only, so the socket and the flag must outlive the Peer; serve() ensures
    // this by holding it on its own stack.
    Peer(const Socket& socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

    // Returns true once all the data is written, and at once for empty data. False means the
    // server is stopping or the write failed, and part of the data may already have gone out.
    bool send(std::string_view data) {
        while (!data.empty()) {
            if (stopping_) return false;
            // The short wait brings the loop back to the stop flag even when the client reads
            // nothing and the socket's buffer stays full.
            if (!test::waitWritable(socket_, 20ms)) continue;
            const long sent = test::sendSome(socket_, data);
            if (sent <= 0) return false;
            // One call may take only part of the data; the rest goes out in the next round.
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Waits `time`; false when the client went away or the server stops first.
    bool pause(std::chrono::milliseconds time) {
        // Sleeps in 5 ms steps instead of one long sleep, so a client hanging up or the server
        // stopping is noticed almost at once.
        const auto until = Clock::now() + time;
        while (Clock::now() < until) {
            if (stopping_ || test::peerGone(socket_)) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Holds the response open until the client gives up on it.
    void waitForClient() {
        // A pause that runs its full hour returns true and simply starts another; only a departed
        // client or a stopping server ends the loop.
        while (pause(1h)) {
        }
    }

private:
    const Socket& socket_;
    const std::atomic<bool>& stopping_;
};

using Handler = std::function<void(const Request&, Peer&)>;

// An HTTP/1.1 server on 127.0.0.1 with a free port, one thread per
// connection, every connection closed after one response.
class LoopbackServer {
public:
    explicit LoopbackServer(Handler handler)
        : handler_(std::move(handler)), listener_(test::bindLoopback(true, port_)) {
        // Started in the body, when all members are initialised, because acceptLoop() uses some
        // that are declared after listener_.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // The order matters: the flag ends the loops, joining the acceptor guarantees that
    // connections_ no longer grows, and only then is it safe to walk that vector. Destroying a
    // thread that was not joined would terminate the program.
    ~LoopbackServer() {
        stopping_ = true;
        acceptor_.join();
        for (std::thread& connection : connections_) connection.join();
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // Counts accepted connections, even those that never send a complete request, so it can exceed
    // requests().size().
    std::size_t connections() const { return accepted_; }

    // Returns a copy made under the lock, so the caller can go through it while connections are
    // still being served.
    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void acceptLoop() {
        while (!stopping_) {
            // Waits in short slices so that the destructor is not held up when nobody connects.
            if (!test::waitReadable(listener_, 20ms)) continue;
            Socket connection = test::acceptConnection(listener_);
            if (!connection.valid()) continue;
            ++accepted_;
            // The socket moves into the thread's closure and from there into serve(), which owns
            // it until it returns. The lambda is mutable because moving out of a captured value
            // changes it. Finished threads stay in the vector until the destructor joins them.
            connections_.emplace_back([this, fd = std::move(connection)]() mutable { serve(std::move(fd)); });
        }
    }

    void serve(Socket connection) {
        std::string head;
        char buffer[4096];
        // Searches the whole text after every read, since the blank line that ends the head may
        // arrive split over two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (stopping_) return;
            if (!test::waitReadable(connection, 20ms)) continue;
            const long got = test::receiveSome(connection, buffer, sizeof buffer);
            // The client closed the connection or reading failed before the head was complete;
            // nothing is recorded and no handler runs.
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // Cuts off the blank line and also the line break of the last field, so that field ends
        // the string without "\r\n".
        head.resize(head.find("\r\n\r\n"));
        Request request;
        const std::size_t space = head.find(' ');
        request.method = head.substr(0, space);
        // For "GET /ok HTTP/1.1" the spaces are at 3 and 7, so the target is the 7 - 3 - 1 = 3
        // characters from position 4: "/ok".
        request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        request.head = head;
        request.origin = url("");
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Peer peer(connection, stopping_);
        // Runs without the lock and on the connection's own thread, so handlers of simultaneous
        // connections may overlap; one that changes shared data needs its own locking.
        handler_(request, peer);
    }

    Handler handler_;
    // Must stay declared before listener_: members are initialised in this order, so the 0 is in
    // place before bindLoopback() stores the real port. The other way round, the 0 would overwrite
    // it.
    int port_ = 0;
    Socket listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only, until it is joined
};

// The length is computed from the body, so a handler that needs a wrong or absent Content-Length
// writes its response by hand.
std::string response(std::string_view status, std::string_view body, std::string_view fields = "") {
    std::string text = "HTTP/1.1 ";
    text += status;
    text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    // Each extra field must bring its own "\r\n", because the blank line that ends the head
    // follows directly.
    text += fields;
    text += "\r\n";
    text += body;
    return text;
}

// pattern(20) is "0123456789abcdef0123". A shorter pattern is always a prefix of a longer one, so
// a body cut at n bytes can be compared with pattern(n).
std::string pattern(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "0123456789abcdef";
    text.resize(size);
    return text;
}

// Requests stay on loopback whatever proxy the environment names.
class HttpGet : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"no_proxy", "NO_PROXY"}) test::setEnvironment(name, "*");
    }

    // As a fixture member it is constructed before SetUp() changes the variables and destroyed
    // after the test has finished.
    test::SavedEnvironment saved_{{"no_proxy", "NO_PROXY"}};
};

// Every request, redirected ones included, names the program and its version.
bool namesTheProgram(const Request& request) {
    // The second form covers User-Agent as the last field, where serve() has cut off the closing
    // line break.
    return request.head.find("\r\nUser-Agent: Brikolt/" + std::string(Version) + "\r\n") != std::string::npos ||
           request.head.ends_with("\r\nUser-Agent: Brikolt/" + std::string(Version));
}

// An HTTP error status is still a successful transfer: err stays empty for 404 and 500, and the
// caller has to look at the status.
TEST_F(HttpGet, ReportsAnyStatusWithItsBody) {
    LoopbackServer server([](const Request& request, Peer& peer) {
        if (request.target == "/ok") peer.send(response("200 OK", R"({"version":"2.0.0"})"));
        // A 304 never carries a body, so this is written out by hand, without the Content-Length
        // that response() would add.
        if (request.target == "/not-modified") peer.send("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
        if (request.target == "/missing") peer.send(response("404 Not Found", "nenalezeno"));
        if (request.target == "/broken") peer.send(response("500 Internal Server Error", "chyba"));
        if (request.target == "/empty") peer.send(response("200 OK", ""));
    });
    const std::tuple<std::string_view, long, std::string_view> cases[] = {
        {"/ok", 200, R"({"version":"2.0.0"})"},
        {"/not-modified", 304, ""},
        {"/missing", 404, "nenalezeno"},
        {"/broken", 500, "chyba"},
        {"/empty", 200, ""},
    };
    for (const auto& [path, status, body] : cases) {
        const HttpReply reply = httpGet(server.url(path));
        EXPECT_EQ(reply.err, "") << path;
        EXPECT_EQ(reply.status, status) << path;
        EXPECT_EQ(reply.body, body) << path;
    }

    const std::vector<Request> seen = server.requests();
    // Exactly one request per case, so nothing was repeated after an error status.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (const Request& request : seen) {
        EXPECT_EQ(request.method, "GET");
        // The leading line break ties the match to the start of a field, so the same word inside a
        // value does not count.
        for (std::string_view field : {"\r\ncookie:", "\r\nauthorization:"}) {
            std::string head = request.head;
            // Field names may come in any letter case, so a lowered copy is searched. The cast to
            // unsigned char is needed because std::tolower is undefined for negative values.
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(head.find(field), std::string::npos) << request.head;
        }
        EXPECT_TRUE(namesTheProgram(request)) << request.head;
    }
}

// "/hop/N" redirects to "/hop/N-1", with each kind of redirect and both
// relative and absolute addresses; "/hop/0" is the document.
void redirectChain(const Request& request, Peer& peer) {
    {
        if (!request.target.starts_with("/hop/")) return;
        const int hop = std::stoi(request.target.substr(5));
        if (hop == 0) {
            peer.send(response("200 OK", "arrived"));
            return;
        }
        static const char* const statuses[] = {"301 Moved Permanently", "302 Found", "303 See Other",
                                               "307 Temporary Redirect", "308 Permanent Redirect"};
        const std::string next = "/hop/" + std::to_string(hop - 1);
        // Odd hops get a relative address, even ones an absolute one: "/hop/9" answers 308 (9 % 5
        // = 4) with "/hop/8", and "/hop/8" answers 307 with the full address of "/hop/7". Any five
        // hops in a row use every status once.
        const std::string location = hop % 2 ? next : request.origin + next;
        peer.send(response(statuses[hop % 5], "moved", "Location: " + location + "\r\n"));
    }
}

TEST_F(HttpGet, FollowsAtMostTenRequestsOfRedirects) {
    LoopbackServer server(redirectChain);

    // Nine redirects and the document make ten requests, the most that still succeeds.
    const HttpReply nine = httpGet(server.url("/hop/9"));
    EXPECT_EQ(nine.err, "");
    EXPECT_EQ(nine.status, 200);
    EXPECT_EQ(nine.body, "arrived");
    EXPECT_EQ(server.requests().size(), 10u);
    for (const Request& request : server.requests()) EXPECT_TRUE(namesTheProgram(request)) << request.head;

    const HttpReply ten = httpGet(server.url("/hop/10"));
    EXPECT_NE(ten.err, "");
    EXPECT_EQ(ten.body, "");
    // The second call asked for hops 10 down to 1, ten more requests. "/hop/1" pointed to
    // "/hop/0", which was not requested.
    EXPECT_EQ(server.requests().size(), 20u);  // the tenth answer was still a redirect
}

TEST_F(HttpGet, RefusesSchemesOtherThanHttp) {
    // "/to/<address>" redirects to the address.
    LoopbackServer server([](const Request& request, Peer& peer) {
        peer.send(response("302 Found", "", "Location: " + request.target.substr(4) + "\r\n"));
    });
    // The other schemes point at this same server, so a client that tried
    // one would show up as a further connection.
    const std::string hostPart = server.url("").substr(7);
    const std::string targets[] = {"ftp://" + hostPart + "/version.json", "ftps://" + hostPart + "/version.json",
                                   "gopher://" + hostPart + "/x", "dict://" + hostPart + "/x", "file:///etc/hostname"};
    HttpLimits limits;
    limits.timeout = 3s;  // a client that speaks one of them would wait for a greeting
    for (const std::string& target : targets) {
        // Taken anew for each target, so the checks below count only this round: one connection
        // for "/to/..." and none for the refused address.
        const std::size_t before = server.connections();
        const HttpReply redirected = httpGet(server.url("/to/" + target), limits);
        EXPECT_NE(redirected.err, "") << target;
        EXPECT_EQ(redirected.body, "") << target;
        EXPECT_EQ(server.connections(), before + 1) << target;

        const HttpReply direct = httpGet(target, limits);
        EXPECT_NE(direct.err, "") << target;
        EXPECT_EQ(direct.body, "") << target;
        // Still one: asking for the address directly did not reach the server either.
        EXPECT_EQ(server.connections(), before + 1) << target;
    }
}

TEST_F(HttpGet, RefusedConnectionIsAnError) {
    // Bound but not listening: the port is ours and refuses connections.
    int port = 0;
    // Stays in scope until the test ends, so the port remains taken while the request runs.
    const Socket unused = test::bindLoopback(false, port);

    const HttpReply reply = httpGet("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_NE(reply.err, "");
    // No response arrived, so there is no status to report.
    EXPECT_EQ(reply.status, 0);
}

TEST_F(HttpGet, OneTimeOutCoversRedirectsAndTheBody) {
    LoopbackServer server([](const Request& request, Peer& peer) {
        if (request.target == "/drip") {
            // 40 bytes at one every 100 ms: the whole body takes 4 s.
            if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n")) return;
            // Bytes keep arriving, so a time-out that measured only silence would never strike.
            // The loop ends early once the client hangs up.
            for (int i = 0; i < 40 && peer.send("x") && peer.pause(100ms); ++i) {
            }
        } else if (request.target.starts_with("/slow/")) {
            // Each hop alone is well within the time-out; together they are not.
            const int hop = std::stoi(request.target.substr(6));
            if (!peer.pause(600ms)) return;
            if (hop == 0)
                peer.send(response("200 OK", "late"));
            else
                peer.send(response("302 Found", "", "Location: /slow/" + std::to_string(hop - 1) + "\r\n"));
        }
    });
    // In 1.5 s "/drip" delivers roughly 15 of its 40 bytes. "/slow/3" needs four waits of 600 ms,
    // 2.4 s in total, so time runs out during the third although no single wait comes near the
    // limit.
    const HttpLimits limits{1500ms};

    const HttpReply drip = httpGet(server.url("/drip"), limits);
    // Only the error is checked; how much of the partial body is returned is left open.
    EXPECT_NE(drip.err, "");

    const HttpReply slow = httpGet(server.url("/slow/3"), limits);
    EXPECT_NE(slow.err, "");
    EXPECT_EQ(slow.body, "");
}

TEST_F(HttpGet, StopsAnEndlessBodyAtTheLimit) {
    LoopbackServer server([](const Request&, Peer& peer) {
        // Without a Content-Length the body lasts until the connection closes, so the client
        // cannot tell in advance that it will pass the limit.
        if (!peer.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
        // 16,384 is a multiple of 16, so the chunks join without a break and the whole stream is
        // one long pattern.
        const std::string chunk = pattern(16 * 1024);
        while (peer.send(chunk)) {
        }
    });
    // Reaching the limit is no error, so an error here would mean the
    // time-out ended the transfer instead.
    for (const std::size_t limit : {std::size_t{65536}, std::size_t{1000}, std::size_t{1}}) {
        HttpLimits limits;
        limits.timeout = 20s;
        limits.maxBody = limit;
        const HttpReply reply = httpGet(server.url("/endless"), limits);
        EXPECT_EQ(reply.err, "") << limit;
        EXPECT_EQ(reply.status, 200) << limit;
        EXPECT_EQ(reply.body, pattern(limit)) << limit;
    }
}

// Transfer compression is undone before the limit applies.
TEST_F(HttpGet, LimitAppliesToTheDecompressedBody) {
    // gzip of "0123456789abcdef" repeated 12,500 times (200,000 bytes).
    const unsigned char gzipped[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xed, 0xc7, 0x5b, 0x01, 0xc0, 0x10, 0x00, 0x00,
        0xc0, 0x4a, 0xc6, 0xbc, 0xe2, 0x60, 0xf4, 0x8f, 0xb0, 0x08, 0x0a, 0xdc, 0xfd, 0x5d, 0x78, 0x62, 0x7a, 0x73,
        0xa9, 0xad, 0x8f, 0xb9, 0xbe, 0x7d, 0x82, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb,
        0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb, 0x5f, 0xff,
        0x03, 0x89, 0x28, 0x68, 0x38, 0x40, 0x0d, 0x03, 0x00};
    LoopbackServer server([&gzipped](const Request&, Peer& peer) {
        // The length is given explicitly because the data contains zero bytes, at which a plain C
        // string would end.
        const std::string_view body(reinterpret_cast<const char*>(gzipped), sizeof gzipped);
        // Content-Length is the compressed size, as HTTP requires with Content-Encoding, so the
        // header gives no hint of the 200,000 bytes to come.
        peer.send(response("200 OK", body, "Content-Encoding: gzip\r\n"));
    });

    // Called with the default limits, so this also pins the default maximum body at 65536 bytes.
    const HttpReply cut = httpGet(server.url("/version.json"));
    EXPECT_EQ(cut.err, "");
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body, pattern(65536));

    HttpLimits roomy;
    // Above the 200,000 unpacked bytes, so the same response now arrives whole.
    roomy.maxBody = 300000;
    const HttpReply whole = httpGet(server.url("/version.json"), roomy);
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.body, pattern(200000));
}

TEST_F(HttpGet, WatchEndsTheTransferAfterTheFirstValue) {
    // The document, then a connection held open as if more were to come.
    LoopbackServer server([](const Request&, Peer& peer) {
        // Promises 100,000 bytes but sends 19, so the length alone cannot tell the client that the
        // document is complete.
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
        if (peer.send(start + R"({"version":"2.0.0"})")) peer.waitForClient();
    });
    // The counter-check: without a watch the same response runs into the time-out.
    EXPECT_NE(httpGet(server.url("/version.json"), HttpLimits{1500ms}).err, "");

    // No error means the watch, not the time-out, ended it.
    FirstValueWatch watch;
    // The watch is captured by reference because it must remember what it has seen from one piece
    // to the next; what feed() returns decides whether the transfer goes on.
    const HttpReply reply = httpGet(server.url("/version.json"), HttpLimits{20s},
                                    [&watch](std::string_view piece) { return watch.feed(piece); });
    EXPECT_EQ(reply.err, "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(decodeVersionInfo(reply.body).info.Version, "2.0.0");
}

}  // namespace
}  // namespace brikolt
