#pragma once

// Just enough TCP on 127.0.0.1 for a test server, on either platform
// (loopback_socket_posix.cpp, loopback_socket_windows.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace brikolt::test {

// A socket closed when it goes out of scope.
class Socket {
public:
    using Native = std::intptr_t;  // a descriptor, or a Windows SOCKET
    static constexpr Native invalid = -1;

    explicit Socket(Native native = invalid) : native_(native) {}
    Socket(Socket&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    ~Socket();
    Native get() const { return native_; }
    bool valid() const { return native_ != invalid; }

private:
    Native native_;
};

// A socket bound to 127.0.0.1 on a free port, which it stores in `port`:
// listening, or with listening=false refusing every connection. Throws
// when that cannot be had.
Socket bindLoopback(bool listening, int& port);

// True when the socket is ready within `wait`.
bool waitReadable(const Socket& socket, std::chrono::milliseconds wait);
bool waitWritable(const Socket& socket, std::chrono::milliseconds wait);

Socket acceptConnection(const Socket& listener);
// Bytes moved, or 0 or less when the connection has ended or failed.
long sendSome(const Socket& socket, std::string_view data);
long receiveSome(const Socket& socket, char* buffer, std::size_t size);
// Without waiting: has the other side closed the connection, or has it failed?
bool peerGone(const Socket& socket);

}  // namespace brikolt::test
