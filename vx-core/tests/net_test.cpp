// The socket helpers against loopback peers: what a failed connect says at
// each stage, that a waker ends a wait at once, and how a read ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback.h"
#include "vx/errors.h"
#include "vx/net.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vx::net::ConnectFailure;
using vx::net::Received;

TEST(NetConnect, EachStageFailsWithItsOwnReason) {
    // Nobody listens: refused, in the system's words.
    auto refused = vx::net::connect_tcp("127.0.0.1", std::to_string(zr::test::free_port()), 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, ConnectFailure::Stage::Connect);
    EXPECT_EQ(refused.error().text, vx::os_error_text(ECONNREFUSED));

    // A name with a NUL inside is looked up nowhere (not as "127.0.0.1").
    auto nul = vx::net::connect_tcp(std::string("127.0.0.1\0evil", 14), "80", 5s);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().stage, ConnectFailure::Stage::Resolve);
    EXPECT_FALSE(nul.error().text.empty());

    // A listener whose queue is full never answers: the limit ends the wait.
    zr::test::LoopbackPort full(true, 0);
    auto queued = vx::net::connect_tcp("127.0.0.1", std::to_string(full.port()), 5s);
    ASSERT_TRUE(queued);
    const auto t0 = Clock::now();
    auto late = vx::net::connect_tcp("127.0.0.1", std::to_string(full.port()), 300ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().stage, ConnectFailure::Stage::TimedOut);
    EXPECT_EQ(late.error().text, vx::os_error_text(ETIMEDOUT));
    EXPECT_GE(Clock::now() - t0, 300ms);

    // A waker ends the same wait at once; it stays woken, so a wake from
    // another thread counts whether it comes before or during the wait.
    vx::net::Waker waker;
    EXPECT_FALSE(waker.woken());
    std::thread other([&] { waker.wake(); });
    const auto t1 = Clock::now();
    auto woken = vx::net::connect_tcp("127.0.0.1", std::to_string(full.port()), 60s, &waker);
    other.join();
    ASSERT_FALSE(woken);
    EXPECT_EQ(woken.error().stage, ConnectFailure::Stage::Woken);
    EXPECT_LT(Clock::now() - t1, 30s);
    EXPECT_TRUE(waker.woken());
}

TEST(NetConnect, ConnectsToTheListenerAndSendsWithoutSignal) {
    zr::test::LoopbackPort server(true);
    auto sock = vx::net::connect_tcp("127.0.0.1", std::to_string(server.port()), 5s);
    ASSERT_TRUE(sock) << sock.error().text;
    int peer = ::accept(server.fd(), nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(vx::net::send_all(sock->fd(), "hello"));
    char buf[16];
    ASSERT_EQ(::recv(peer, buf, sizeof buf, 0), 5);
    // The peer is gone: the send fails with an error, the process lives on.
    ::close(peer);
    std::expected<void, int> sent;
    for (int i = 0; i < 100 && sent; ++i) sent = vx::net::send_all(sock->fd(), std::string(65536, 'x'));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error() == EPIPE || sent.error() == ECONNRESET) << sent.error();
}

TEST(NetReceive, DataClosedTimedOutAndWoken) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    vx::net::Socket mine(sv[0]), theirs(sv[1]);
    char buf[4];

    auto idle = vx::net::receive(mine.fd(), buf, 50ms);
    EXPECT_EQ(idle.kind, Received::Kind::TimedOut);

    ASSERT_EQ(::send(theirs.fd(), "abcdef", 6, 0), 6);
    auto data = vx::net::receive(mine.fd(), buf, 5s);
    ASSERT_EQ(data.kind, Received::Kind::Data);
    EXPECT_EQ(std::string(buf, data.size), "abcd");  // at most the buffer
    data = vx::net::receive(mine.fd(), buf, 5s);
    ASSERT_EQ(data.kind, Received::Kind::Data);
    EXPECT_EQ(std::string(buf, data.size), "ef");

    vx::net::Waker waker;
    waker.wake();
    const auto t0 = Clock::now();
    EXPECT_EQ(vx::net::receive(mine.fd(), buf, 60s, &waker).kind, Received::Kind::Woken);
    EXPECT_LT(Clock::now() - t0, 5s);
    // Bytes that have arrived are still read: a stop loses nothing sent.
    ASSERT_EQ(::send(theirs.fd(), "g", 1, 0), 1);
    auto late = vx::net::receive(mine.fd(), buf, 5s, &waker);
    ASSERT_EQ(late.kind, Received::Kind::Data);
    EXPECT_EQ(std::string(buf, late.size), "g");

    ::shutdown(theirs.fd(), SHUT_WR);
    EXPECT_EQ(vx::net::receive(mine.fd(), buf, 5s).kind, Received::Kind::Closed);
}

TEST(NetWait, AnyDescriptorReadyTimedOutOrWoken) {
    // A pipe, as a child's output or a serial line is no socket.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    vx::net::Socket out(p[0]), in(p[1]);
    using vx::net::Readiness;

    EXPECT_EQ(vx::net::wait_ready(out.fd(), POLLIN, 50ms, nullptr), Readiness::TimedOut);
    EXPECT_EQ(vx::net::wait_ready(in.fd(), POLLOUT, 5s, nullptr), Readiness::Ready);

    vx::net::Waker waker;
    waker.wake();
    EXPECT_EQ(vx::net::wait_ready(out.fd(), POLLIN, 60s, &waker), Readiness::Woken);
    // What has arrived wins over the waker.
    ASSERT_EQ(::write(in.fd(), "x", 1), 1);
    EXPECT_EQ(vx::net::wait_ready(out.fd(), POLLIN, 60s, &waker), Readiness::Ready);
}
