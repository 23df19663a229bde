// Loopback ports for the tests' servers and for connections that must fail
// (the core's and the program's tests): a socket bound to 127.0.0.1 on a port
// the system picks, either listening or closed again at once so that nothing
// answers there.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace zr::test {

class LoopbackPort {
public:
    // `backlog` is the listen queue (0 makes a listener that is full after
    // one waiting connection).
    explicit LoopbackPort(bool listening, int backlog = 16) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("test: cannot bind a loopback port");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (!listening) {
            ::close(std::exchange(fd_, -1));
        } else if (::listen(fd_, backlog) != 0) {
            throw std::runtime_error("test: cannot listen on a loopback port");
        }
    }
    ~LoopbackPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    // "127.0.0.1:port"
    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port nobody listens on (at the moment of asking).
inline std::uint16_t free_port() { return LoopbackPort(false).port(); }

}  // namespace zr::test
