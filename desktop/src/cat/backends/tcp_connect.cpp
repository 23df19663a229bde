/*
 * Resolves the host with its port, takes only the first address the resolver returns, and connects
 * a close-on-exec socket to it. The connect runs non-blocking and is waited for by poll for at
 * most the limit, then the socket is put back to blocking. Each failure names its stage, with the
 * resolver's or the system's text.
 */
#include "cat/backends/tcp_connect.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vx/errors.h"

namespace zr {

namespace {

// Connects `fd` within `limit`; 0 or the error number.
int connect_within(int fd, const sockaddr* addr, socklen_t len, std::chrono::milliseconds limit) {
    int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode lets connect return EINPROGRESS at once, so the wait is bounded by `limit`
    // rather than the system's own connect time-out.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    if (::connect(fd, addr, len) < 0) {
        if (errno != EINPROGRESS) return errno;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            // The remaining time is clamped at zero, so a passed deadline polls once without
            // waiting; after EINTR it is recomputed from the fixed deadline.
            int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return errno;
            if (rc == 0) return ETIMEDOUT;
            break;
        }
        int err = 0;
        socklen_t el = sizeof err;
        // Writability only shows the attempt finished; SO_ERROR tells whether it succeeded.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) < 0) return errno;
        if (err != 0) return err;
    }
    // Restores the original flags, so the caller gets a blocking socket.
    if (::fcntl(fd, F_SETFL, flags) < 0) return errno;
    return 0;
}

}  // namespace

std::expected<int, TcpFailure> tcp_connect_first(const std::string& host, std::uint16_t port,
                                                 std::chrono::milliseconds limit) {
    // A NUL inside the name would cut c_str() short and resolve a different name, so it is refused
    // as unknown.
    if (host.find('\0') != std::string::npos)
        return std::unexpected(TcpFailure{TcpFailure::Stage::Resolve, ::gai_strerror(EAI_NONAME)});
    const std::string port_text = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found);
    if (rc != 0) {
        // With EAI_SYSTEM the resolver's reason is in errno.
        std::string why = rc == EAI_SYSTEM ? vx::os_error_text(errno) : std::string(::gai_strerror(rc));
        return std::unexpected(TcpFailure{TcpFailure::Stage::Resolve, why});
    }
    if (!found) return std::unexpected(TcpFailure{TcpFailure::Stage::NoAddress, {}});
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int err = fd < 0 ? errno : connect_within(fd, found->ai_addr, found->ai_addrlen, limit);
    ::freeaddrinfo(found);
    if (err != 0) {
        if (fd >= 0) ::close(fd);
        return std::unexpected(TcpFailure{TcpFailure::Stage::Connect, vx::os_error_text(err)});
    }
    return fd;
}

}  // namespace zr
