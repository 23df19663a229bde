/*
 * Opens TCP connections and moves bytes under a deadline, with an optional Waker that lets another
 * thread cancel a wait. wait_for is the single poll loop beneath connect_tcp, the timed send_all,
 * receive and wait_ready, and each of these maps its result codes to its own error values. Socket
 * and Waker own their descriptors and close them on destruction. Once woken, a Waker stays woken,
 * because no function in this file reads its counter.
 */
#include "vx/net.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "vx/errors.h"

namespace vx::net {

namespace {

using Clock = std::chrono::steady_clock;

// Deleter that frees the getaddrinfo list on every return path.
struct AddrFree {
    void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// Milliseconds left until `deadline`, rounded up, never negative.
int left_ms(Clock::time_point deadline) {
    // Rounding up keeps 0.3 ms left from becoming a zero timeout, and the cap at 2^30 ms keeps the
    // value inside poll's int argument.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on `fd` until the deadline or the waker: 1 ready,
// 0 time is up, -1 woken, -2 failed (errno set). A socket that is ready
// wins over the waker: a connection the peer has already accepted is made,
// and bytes that have arrived are read.
int wait_for(int fd, short events, Clock::time_point deadline, const Waker* waker) {
    for (;;) {
        // poll ignores a negative descriptor, so a waker whose eventfd failed to open never fires.
        pollfd p[2] = {{fd, events, 0}, {waker ? waker->fd() : -1, POLLIN, 0}};
        // The timeout is recomputed on every pass, so a retry after EINTR does not stretch the
        // deadline.
        int r = ::poll(p, waker ? 2 : 1, left_ms(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -2;
        if (p[0].revents) return 1;
        if (waker && (p[1].revents & POLLIN)) return -1;
        if (r == 0) {
            // A timeout while the steady clock still shows time left is retried, so 0 is returned
            // only once the deadline has passed.
            if (left_ms(deadline) > 0) continue;
            return 0;
        }
        // Some event was reported that was neither on the socket nor POLLIN on the waker; it is
        // counted as ready.
        return 1;
    }
}

}  // namespace

// Self-assignment does nothing; otherwise the held descriptor is closed before taking over o's,
// and o is left at -1.
Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands over ownership: the caller must close the returned descriptor, and the destructor then has
// nothing to close.
int Socket::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Non-blocking so wake() never blocks; if eventfd fails, fd_ is -1.
Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (fd_ >= 0) ::close(fd_);
}

void Waker::wake() {
    const std::uint64_t one = 1;
    // The counter stays above zero, so the descriptor stays readable.
    (void)!::write(fd_, &one, sizeof one);
}

// A zero-timeout poll, true once wake() has run at least once.
bool Waker::woken() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Resolves the name, then connects to the first address without blocking and waits up to limit for
// the handshake. The deadline is set after the lookup, so name resolution is not counted against
// limit. On success the socket is put back into blocking mode with TCP_NODELAY requested.
std::expected<Socket, ConnectFailure> connect_tcp(const std::string& host, const std::string& service,
                                                 std::chrono::milliseconds limit, const Waker* waker) {
    using Stage = ConnectFailure::Stage;
    // A NUL inside the name would silently look up a shorter one.
    if (host.find('\0') != std::string::npos || service.find('\0') != std::string::npos)
        return std::unexpected(ConnectFailure{Stage::Resolve, 0, ::gai_strerror(EAI_NONAME)});
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw); rc != 0) {
        // With EAI_SYSTEM the reason is in errno rather than in the return code.
        std::string why = rc == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(rc));
        return std::unexpected(ConnectFailure{Stage::Resolve, 0, std::move(why)});
    }
    std::unique_ptr<addrinfo, AddrFree> found(raw);
    // Reported as a resolve failure with empty text if the lookup succeeds yet lists no address.
    if (!found) return std::unexpected(ConnectFailure{Stage::Resolve, 0, {}});

    // The first address only: a server listening on one family is reached
    // the same way every time.
    auto fail = [](int err) {
        return std::unexpected(ConnectFailure{Stage::Connect, err, os_error_text(err)});
    };
    const addrinfo& ai = *found;
    const auto deadline = Clock::now() + limit;
    // Non-blocking so connect returns at once with EINPROGRESS and the wait can honour both the
    // deadline and the waker.
    Socket sock(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (sock.fd() < 0) return fail(errno);
    if (::connect(sock.fd(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return fail(errno);
        switch (wait_for(sock.fd(), POLLOUT, deadline, waker)) {
            case 0: return std::unexpected(ConnectFailure{Stage::TimedOut, ETIMEDOUT, os_error_text(ETIMEDOUT)});
            case -1: return std::unexpected(ConnectFailure{Stage::Woken, ECANCELED, os_error_text(ECANCELED)});
            case -2: return fail(errno);
            default: break;
        }
        // The result of a pending connect is read from SO_ERROR once the socket is writable; a
        // refused connection shows up here, not as a poll failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return fail(err);
    }
    int flags = ::fcntl(sock.fd(), F_GETFL);
    // O_NONBLOCK is cleared so plain send and recv on the returned socket block, and set_timeouts
    // can bound them.
    if (flags < 0 || ::fcntl(sock.fd(), F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(errno);
    int one = 1;
    (void)::setsockopt(sock.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock;
}

// Blocks until every byte is sent, continuing partial sends from where they stopped; MSG_NOSIGNAL
// turns a closed peer into EPIPE instead of a signal.
std::expected<void, int> send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, int> send_all(int fd, std::string_view bytes, std::chrono::milliseconds limit,
                                  const Waker* waker) {
    // One deadline covers the whole buffer, not each send call.
    const auto deadline = Clock::now() + limit;
    while (!bytes.empty()) {
        // Checked before every send, so a woken waker cancels even when the socket could still
        // take data, unlike wait_for, where a ready socket wins.
        if (waker && waker->woken()) return std::unexpected(ECANCELED);
        // MSG_DONTWAIT keeps a blocking socket from stalling past the deadline.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno);
        switch (wait_for(fd, POLLOUT, deadline, waker)) {
            case 0: return std::unexpected(ETIMEDOUT);
            case -1: return std::unexpected(ECANCELED);
            case -2: return std::unexpected(errno);
            default: break;
        }
    }
    return {};
}

// Waits for readability, then takes whatever bytes are there without blocking: Data with the
// count, Closed when the peer has shut down, TimedOut, Woken, or Failed with errno.
Received receive(int fd, std::span<char> into, std::chrono::milliseconds limit, const Waker* waker) {
    using Kind = Received::Kind;
    switch (wait_for(fd, POLLIN, Clock::now() + limit, waker)) {
        case 0: return {Kind::TimedOut, 0, 0};
        case -1: return {Kind::Woken, 0, 0};
        case -2: return {Kind::Failed, 0, errno};
        default: break;
    }
    for (;;) {
        ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
        if (n > 0) return {Kind::Data, static_cast<std::size_t>(n), 0};
        if (n == 0) return {Kind::Closed, 0, 0};
        if (errno == EINTR) continue;
        // Readiness was reported but no bytes were waiting; this is returned as TimedOut.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Kind::TimedOut, 0, 0};
        return {Kind::Failed, 0, errno};
    }
}

Readiness wait_ready(int fd, short events, std::chrono::milliseconds limit, const Waker* waker) {
    switch (wait_for(fd, events, Clock::now() + limit, waker)) {
        case 0: return Readiness::TimedOut;
        case -1: return Readiness::Woken;
        case -2: return Readiness::Failed;
        default: return Readiness::Ready;
    }
}

// Same rounding as left_ms, but returned as a duration without the int cap; a past deadline gives
// 0.
std::chrono::milliseconds time_left(Clock::time_point deadline) {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0));
}

// Example: 2500 ms becomes 2 s plus 500000 µs. A zero value leaves the call waiting without limit,
// and failures to set either option are ignored.
void set_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    auto tv = [](std::chrono::milliseconds ms) {
        timeval t{};
        t.tv_sec = static_cast<time_t>(ms.count() / 1000);
        t.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
        return t;
    };
    const timeval r = tv(receive), s = tv(send);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

}  // namespace vx::net
