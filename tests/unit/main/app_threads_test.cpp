// The startup hook and the update task against a recording stand-in for the
// window, while the test's own thread plays the window's part: built with
// ThreadSanitizer (preset "tsan") this shows any unsynchronised access.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "app_menu.h"
#include "backend.h"

namespace brikolt {
namespace {

using namespace std::chrono_literals;

// Records what the program asks of the window and from which thread.
class RecordingBackend : public shell::Backend {
public:
    void reload() override { note("reload"); }
    void toggleMaximise() override { note("maximise"); }
    void openURL(std::string url) override { note("open " + url); }
    shell::DialogAnswer messageDialog(const shell::DialogOptions& dialog) override {
        note("dialog " + dialog.title);
        return {"Stáhnout", {}};
    }

    // The calls that came from threads other than the caller's.
    std::vector<std::string> workerCalls() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [call, thread] : calls_) {
            if (thread != std::this_thread::get_id()) names.push_back(call);
        }
        return names;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(std::move(call), std::this_thread::get_id());
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::thread::id>> calls_;
};

// A loopback server that answers every request with one version document.
class VersionServer {
public:
    explicit VersionServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback socket");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~VersionServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body_;
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(AppThreads, UpdateTaskAsksThroughTheShellWhileTheWindowUsesTheApp) {
    VersionServer server(R"({"version":"99.0.0","notes":"Opravy"})");
    // The task is detached and may still be returning when the test ends; the
    // record and the window outlive it, as they do in the program.
    static RecordingBackend window;
    static shell::Context context{window};
    static App app;
    app.server = server.url();

    std::thread([] { app.startup(&context); }).join();

    // Meanwhile the window's thread reads the record and runs menu actions.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<std::string> calls;
    std::size_t reads = 0;
    while (calls.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        reads += aboutDialog(app).message.size() + app.ServerURL().size();
        shell::reload(app.ctx.load());
        std::this_thread::sleep_for(20ms);
        calls = window.workerCalls();
    }
    EXPECT_GT(reads, 0u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "dialog Nová verze");
    EXPECT_EQ(calls[1], "open " + server.url() + "/aplikace");
}

}  // namespace
}  // namespace brikolt
