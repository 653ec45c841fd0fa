#include <winsock2.h>

#include <ws2tcpip.h>

#include <stdexcept>

#include "loopback_socket.h"

namespace brikolt::test {
namespace {

SOCKET native(const Socket& socket) { return static_cast<SOCKET>(socket.get()); }

bool waitFor(const Socket& socket, SHORT events, std::chrono::milliseconds wait) {
    WSAPOLLFD ready{native(socket), events, 0};
    return WSAPoll(&ready, 1, static_cast<INT>(wait.count())) > 0;
}

// Once per process; never undone, as threads may still hold sockets at exit.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

Socket::~Socket() {
    if (valid()) closesocket(native(*this));
}

Socket bindLoopback(bool listening, int& port) {
    if (!startWinsock()) throw std::runtime_error("no Winsock");
    Socket socket(static_cast<Socket::Native>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (!socket.valid() || ::bind(native(socket), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(native(socket), 16) != 0) ||
        ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    port = ntohs(address.sin_port);
    return socket;
}

bool waitReadable(const Socket& socket, std::chrono::milliseconds wait) { return waitFor(socket, POLLRDNORM, wait); }
bool waitWritable(const Socket& socket, std::chrono::milliseconds wait) { return waitFor(socket, POLLWRNORM, wait); }

Socket acceptConnection(const Socket& listener) {
    return Socket(static_cast<Socket::Native>(::accept(native(listener), nullptr, nullptr)));
}

long sendSome(const Socket& socket, std::string_view data) {
    return ::send(native(socket), data.data(), static_cast<int>(data.size()), 0);
}

long receiveSome(const Socket& socket, char* buffer, std::size_t size) {
    return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}

bool peerGone(const Socket& socket) {
    WSAPOLLFD ready{native(socket), POLLRDNORM, 0};
    if (WSAPoll(&ready, 1, 0) <= 0) return false;
    if (ready.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    const int peeked = ::recv(native(socket), &byte, 1, MSG_PEEK);
    return peeked == 0 || (peeked < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

}  // namespace brikolt::test
