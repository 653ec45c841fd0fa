#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "loopback_socket.h"

namespace brikolt::test {
namespace {

bool waitFor(const Socket& socket, short events, std::chrono::milliseconds wait) {
    pollfd ready{static_cast<int>(socket.get()), events, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

Socket::~Socket() {
    if (valid()) ::close(static_cast<int>(native_));
}

Socket bindLoopback(bool listening, int& port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int fd = static_cast<int>(socket.get());
    if (!socket.valid() || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd, 16) != 0) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    port = ntohs(address.sin_port);
    return socket;
}

bool waitReadable(const Socket& socket, std::chrono::milliseconds wait) { return waitFor(socket, POLLIN, wait); }
bool waitWritable(const Socket& socket, std::chrono::milliseconds wait) { return waitFor(socket, POLLOUT, wait); }

Socket acceptConnection(const Socket& listener) {
    return Socket(::accept4(static_cast<int>(listener.get()), nullptr, nullptr, SOCK_CLOEXEC));
}

long sendSome(const Socket& socket, std::string_view data) {
    return ::send(static_cast<int>(socket.get()), data.data(), data.size(), MSG_NOSIGNAL);
}

long receiveSome(const Socket& socket, char* buffer, std::size_t size) {
    return ::recv(static_cast<int>(socket.get()), buffer, size, 0);
}

bool peerGone(const Socket& socket) {
    if (!waitReadable(socket, std::chrono::milliseconds(0))) return false;
    char byte;
    const ssize_t peeked = ::recv(static_cast<int>(socket.get()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace brikolt::test
