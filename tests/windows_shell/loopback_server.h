/*
 * Binds a loopback socket in the constructor, then serves one connection at a time on a thread of
 * its own until the destructor stops it. For each connection the thread reads up to the end of the
 * headers, records the request line and sends back the fixed status and body. The recorded lines
 * pass from that thread to the test under a mutex.
 */
#pragma once

// A small HTTP server on 127.0.0.1 for tests under Wine: every request gets
// the one canned answer; the paths asked for are recorded.

#include <winsock2.h>

#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackServer {
public:
    LoopbackServer(int status, std::string body) : status_(status), body_(std::move(body)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        int length = sizeof address;
        // The address was bound with port 0, so the system chose a free one; it is read back here
        // for url().
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        stopping_ = true;
        // Closing the listener makes a blocked accept() fail, which ends serve(); without it the
        // join below would wait for another client.
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                const std::lock_guard lock(mutex_);
                // Keeps the whole first line, such as "GET /a HTTP/1.1". If the client hung up
                // before any line end, find() gives npos and all that came is kept, possibly an
                // empty string.
                requests_.push_back(head.substr(0, head.find("\r\n")));
            }
            const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                       " X\r\nContent-Length: " + std::to_string(body_.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body_;
            for (std::size_t sent = 0; sent < answer.size();) {
                const int n = send(client, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    int status_;
    std::string body_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace testing_support
