// TCP sockets as the program uses them: a name resolved and its first
// address connected within a time limit, sends that never raise SIGPIPE, and
// reads that wait at most a given time. A Waker lets another thread end a
// wait at once, so a connection told to stop does not sit out its time-out.
// Failures carry the errno (or the resolver's sentence); every caller words
// them in its own texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vx::net {

// A file descriptor that closes itself.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.release()) {}
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

// Ends the waits of connect_tcp and receive from another thread. Once woken
// it stays woken: every later wait returns at once.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    void wake();
    bool woken() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct ConnectFailure {
    enum class Stage {
        Resolve,   // the name has no address; `text` is the resolver's sentence
        Connect,   // the socket or the connection failed; `err` says why
        TimedOut,  // no answer within the limit (`err` is ETIMEDOUT)
        Woken,     // the waker ended the wait (`err` is ECANCELED)
    } stage = Stage::Connect;
    int err = 0;
    std::string text;
};

// Resolves `host` (a name or an address; one with a NUL inside resolves to
// nothing) for a TCP stream on `service` (a port number or name) and
// connects to the first address within `limit` (counted from the end of the
// look-up). The socket is blocking,
// close-on-exec and sends without delay (TCP_NODELAY).
std::expected<Socket, ConnectFailure> connect_tcp(const std::string& host, const std::string& service,
                                                 std::chrono::milliseconds limit, const Waker* waker = nullptr);

// Sends every byte; MSG_NOSIGNAL, so that a closed peer is an error and not a
// signal that ends the program. The errno of the failed send.
std::expected<void, int> send_all(int fd, std::string_view bytes);
// The same within `limit` for all of it: ETIMEDOUT when the peer does not
// take the bytes in time, ECANCELED when the waker ends the wait.
std::expected<void, int> send_all(int fd, std::string_view bytes, std::chrono::milliseconds limit,
                                  const Waker* waker);

struct Received {
    enum class Kind {
        Data,      // `size` bytes arrived
        Closed,    // the peer ended the stream
        TimedOut,  // nothing arrived within the limit
        Woken,     // the waker ended the wait
        Failed,    // `err` says why
    } kind = Kind::Failed;
    std::size_t size = 0;
    int err = 0;
};

// Waits at most `limit` for bytes and reads what has arrived, at most
// `into.size()` bytes.
Received receive(int fd, std::span<char> into, std::chrono::milliseconds limit, const Waker* waker = nullptr);

// What a wait for a descriptor (a socket, a pipe, a terminal) ended with.
enum class Readiness {
    Ready,     // the descriptor is ready for the events asked for
    TimedOut,  // not within the limit
    Woken,     // the waker ended the wait
    Failed,    // errno says why
};

// Waits at most `limit` until `fd` is ready for `events` (POLLIN, POLLOUT);
// a descriptor that is ready wins over the waker.
Readiness wait_ready(int fd, short events, std::chrono::milliseconds limit, const Waker* waker);

// The time left until `deadline` as a limit for the waits above: rounded up
// to whole milliseconds, never negative.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline);

// Sets the kernel's own send and receive time-outs of a blocking socket.
void set_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);

}  // namespace vx::net
