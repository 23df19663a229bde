// The cluster tests' loopback node: the node side of a connection, a node
// that plays a script with each connection it accepts, and the calls the
// tests make through the commands.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cluster/cluster.h"
#include "loopback.h"
#include "test_files.h"
#include "test_support.h"

namespace zr::cluster_test {

using namespace std::chrono_literals;
using zr::test::call;
using zr::test::eventually;
using Clock = std::chrono::steady_clock;

inline std::string fixture(const std::string& name) { return zr_test::fixture("cluster/" + name); }

// The node side of one accepted connection, every wait bounded.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Reads until a CR LF arrives; answers the line with its CR LF, or what
    // came when the time is up or the client closed.
    std::string line(std::chrono::milliseconds limit = 5000ms) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto p = pending_.find("\r\n"); p != std::string::npos) {
                std::string l = pending_.substr(0, p + 2);
                pending_.erase(0, p + 2);
                return l;
            }
            if (!fill(deadline)) {
                std::string rest = std::move(pending_);
                pending_.clear();
                return rest;
            }
        }
    }
    // Everything that arrives within `span`.
    std::string collect(std::chrono::milliseconds span) {
        auto deadline = Clock::now() + span;
        while (fill(deadline)) {
        }
        std::string all = std::move(pending_);
        pending_.clear();
        return all;
    }
    // Ends the conversation with a FIN and waits for the client to close, so
    // that no reset can overtake the data already sent; answers what the
    // client sent until then.
    std::string hang_up() {
        ::shutdown(fd_, SHUT_WR);
        auto deadline = Clock::now() + 5s;
        while (!eof_ && fill(deadline)) {
        }
        return std::exchange(pending_, {});
    }
    // Waits until the client has read everything sent so far (its socket's
    // receive queue is empty), so that the next send arrives in a read of
    // its own.
    bool wait_read() {
        sockaddr_in self{}, peer{};
        socklen_t len = sizeof self;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len);
        len = sizeof peer;
        ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
        char want[40];
        // The client's socket: local address its port, remote address ours.
        std::snprintf(want, sizeof want, "0100007F:%04X 0100007F:%04X ", ntohs(peer.sin_port), ntohs(self.sin_port));
        return test::eventually([&] {
            std::ifstream in("/proc/net/tcp");
            std::string line;
            while (std::getline(in, line)) {
                auto at = line.find(want);
                if (at == std::string::npos) continue;
                // "st tx_queue:rx_queue" follow the two addresses.
                std::istringstream rest(line.substr(at + std::strlen(want)));
                std::string state, queues;
                rest >> state >> queues;
                return queues.substr(queues.find(':') + 1) == "00000000";
            }
            return false;
        });
    }
    // Aborts the connection: the client sees a reset, not an orderly close.
    void reset() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(std::exchange(fd_, -1));
        eof_ = true;
    }
    // Waits until the client closes its end.
    bool wait_closed(std::chrono::milliseconds limit = 5000ms) {
        auto deadline = Clock::now() + limit;
        while (!eof_ && fill(deadline)) {
        }
        return eof_;
    }

private:
    bool fill(Clock::time_point deadline) {
        if (eof_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    std::string pending_;
    bool eof_ = false;
};

// A DX-cluster node on loopback that plays a script with each connection it
// accepts, in order, on a thread of its own.
class ScriptedNode {
public:
    using Script = std::function<void(Peer&)>;
    explicit ScriptedNode(std::vector<Script> scripts) {
        thread_ = std::thread([this, scripts = std::move(scripts)] {
            std::vector<std::thread> running;
            for (auto& script : scripts) {
                pollfd p{listener_.fd(), POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0) break;
                int c = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) break;
                ++accepted_;
                running.emplace_back([c, script] {
                    Peer peer(c);
                    script(peer);
                });
            }
            for (auto& t : running) t.join();
        });
    }
    ~ScriptedNode() { finish(); }
    // Waits until every script has played to its end.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    std::string key() const { return listener_.target(); }
    int accepted() const { return accepted_; }

private:
    test::LoopbackPort listener_{true};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

inline ClusterTimings quick() {
    ClusterTimings t;
    t.connect = 2000ms;
    t.read = 20ms;
    t.login = 300ms;
    t.nudge_gap = 100ms;
    t.send = 2000ms;
    return t;
}

inline Json poll(App& app, std::uint64_t after = 0) {
    auto r = call(app, "cluster_poll", R"({"after":)" + std::to_string(after) + "}");
    EXPECT_TRUE(r.answer) << r.answer.error();
    return r.answer ? *r.answer : Json();
}

inline std::string status_of(App& app, const std::string& key) {
    auto st = poll(app, std::numeric_limits<std::uint64_t>::max())["status"];
    return st.contains(key) ? st[key].get<std::string>() : "";
}

// Waits for the key's status to become `want`, then answers it (or the last seen).
inline std::string await_status(App& app, const std::string& key, const std::string& want,
                         std::chrono::milliseconds limit = 8000ms) {
    eventually([&] { return status_of(app, key) == want; }, limit);
    return status_of(app, key);
}

inline std::string connect_args(std::uint16_t port, const std::string& call = "W1AW") {
    Json j;
    j["host"] = "127.0.0.1";
    j["port"] = port;
    j["call"] = call;
    return j.dump();
}

inline std::string port_args(std::uint16_t port) { return R"({"host":"127.0.0.1","port":)" + std::to_string(port) + "}"; }

inline std::string spot_line(int i) {
    return "DX de W1AW:     14025.0  K" + std::to_string(i) + "        CW 599                 1234Z\r\n";
}

}  // namespace zr::cluster_test
