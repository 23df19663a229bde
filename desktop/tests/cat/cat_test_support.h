// Helpers for the radio-control tests: an App that records the events it
// sends, running a rig command the way the dispatcher does (inline here),
// the real Hamlib rigctld on a free loopback port, and a scripted loopback
// server for replies rigctld itself never gives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cat/cat.h"
#include "app/app.h"
#include "loopback.h"
#include "test_processes.h"
#include "test_support.h"

namespace zr::test {

using namespace std::chrono_literals;

// Records every event; tests wait for the one they expect.
class RecordingApp : public Program {
public:
    ~RecordingApp() override { shutdown(); }

    // Called on the sending thread before an event is recorded; set it
    // before anything can send.
    std::function<void(const Json&)> before_record;

    void emit_all(const std::string& name, const Json& payload) override {
        if (before_record) before_record(payload);
        std::lock_guard lk(mu_);
        events_.push_back({name, payload});
        cv_.notify_all();
    }

    std::vector<Json> statuses() {
        std::lock_guard lk(mu_);
        std::vector<Json> out;
        for (auto& [n, p] : events_)
            if (n == "rig-status") out.push_back(p);
        return out;
    }
    std::size_t count() {
        std::lock_guard lk(mu_);
        return events_.size();
    }
    void clear() {
        std::lock_guard lk(mu_);
        events_.clear();
    }
    // The first "rig-status" at index >= from that satisfies `pred`.
    std::optional<Json> wait_status(const std::function<bool(const Json&)>& pred, std::size_t from = 0,
                                    std::chrono::milliseconds limit = 10s) {
        std::unique_lock lk(mu_);
        std::optional<Json> hit;
        cv_.wait_for(lk, limit, [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (events_[i].first == "rig-status" && pred(events_[i].second)) {
                    hit = events_[i].second;
                    return true;
                }
            return false;
        });
        return hit;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, Json>> events_;
};

// Runs a command from the table on the calling thread, as its own thread
// would, after checking that the table gives it a thread of its own.
inline JsonAnswer run_cat(App& app, const std::string& name, const std::string& args = "{}") {
    for (const auto& c : command_table()) {
        if (c.name != name) continue;
        EXPECT_EQ(c.runs, Runs::Thread) << name;
        auto payload = vx::parse_strict(args);
        EXPECT_TRUE(payload) << args;
        return answer_value(run_handler(c, app, Args(name, std::move(*payload))));
    }
    ADD_FAILURE() << "no command " << name;
    return std::unexpected(std::string("no command"));
}

inline std::string default_status_text() {
    return R"({"connected":false,"online":false,"freq_hz":0,"mode":"","tx":false,"name":"","detail":""})";
}

// A bound for a disconnect made while a back end waits for a radio that
// never answers. Every back end's own limit for that wait is 3 s or more; a
// disconnect within this bound was ended by the connection's stop flag.
inline constexpr auto kWellWithinItsOwnLimit = 1s;

// Runs cat_disconnect and answers how long it took; afterwards no radio is
// left and the status is the default.
inline std::chrono::milliseconds timed_disconnect(App& app) {
    const auto from = std::chrono::steady_clock::now();
    auto r = run_cat(app, "cat_disconnect");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    return took;
}

// True once something listens on the loopback port. Read from the kernel's
// table rather than by connecting: a probe connection closed at once can make
// rigctld close the wrong client socket.
inline bool listening(std::uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, ":%04X ", port);
    while (std::getline(in, line)) {
        // "  sl  local_address rem_address   st ...": the local address is the
        // second field and the state (0A: listening) the fourth.
        std::istringstream fields(line);
        std::string sl, local, remote, state;
        fields >> sl >> local >> remote >> state;
        if ((local + " ").ends_with(want) && state == "0A") return true;
    }
    return false;
}

// How many of this machine's TCP connections to the loopback port are open
// on the client's side (its address's remote part is the port).
inline int client_connections(std::uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char rem[24];
    std::snprintf(rem, sizeof rem, " 0100007F:%04X 01 ", port);
    int n = 0;
    while (std::getline(in, line)) n += line.find(rem) != std::string::npos;
    return n;
}

// Hamlib's dummy radio behind rigctld on 127.0.0.1; ended by its pid.
class Rigctld {
public:
    // On `port`, or on a free one.
    explicit Rigctld(bool ptt_by_rig = false, std::uint16_t port = 0)
        : port_(port ? port : free_port()), proc_(argv(port_, ptt_by_rig), "/dev/null") {
        if (proc_.started()) eventually([&] { return listening(port_); }, 5s);
    }
    bool started() const { return proc_.started() && listening(port_); }
    std::uint16_t port() const { return port_; }
    void kill() { proc_.stop(SIGKILL); }
    std::string cfg(double poll_s = 0.15) const {
        Json c = {{"kind", "rigctld"}, {"rigctld_host", "127.0.0.1"}, {"rigctld_port", port_}, {"poll_s", poll_s}};
        return Json{{"cfg", c}}.dump();
    }

private:
    static std::vector<std::string> argv(std::uint16_t port, bool ptt_by_rig) {
        std::vector<std::string> a = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port)};
        if (ptt_by_rig) a.insert(a.end(), {"-P", "RIG"});
        return a;
    }
    std::uint16_t port_;
    Child proc_;
};

// A loopback server that runs `serve` for every connection on a thread of
// its own and counts the connections that are still open.
class ScriptServer {
public:
    using Serve = std::function<void(ScriptServer&, int fd)>;

    explicit ScriptServer(Serve serve) : serve_(std::move(serve)) {
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~ScriptServer() {
        stop_ = true;
        acceptor_.join();
        {
            std::lock_guard lk(mu_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : conns_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    std::uint16_t port() const { return listener_.port(); }
    int open_connections() const { return open_.load(); }
    int accepted() const { return accepted_.load(); }
    bool stopping() const { return stop_.load(); }

    // One request line without its line feed; nothing once the peer closed
    // or the server stops.
    std::optional<std::string> read_request(int fd) {
        std::string line;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            int rc = ::poll(&p, 1, 100);
            if (stop_) return std::nullopt;
            if (rc <= 0) continue;
            char c;
            if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
    }
    static void send_text(int fd, const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // The pace of a server that sends a little at a time: waits `d`, or less
    // when the server stops.
    void pause(std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    }
    // Waits until the client has closed its end (nothing more is read), the
    // server stops, or `limit` has passed; true when the client closed.
    bool wait_closed(int fd, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return true;
        }
        return false;
    }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            ++open_;
            std::lock_guard lk(mu_);
            fds_.push_back(fd);
            conns_.emplace_back([this, fd] {
                serve_(*this, fd);
                // Wait for the client to close its end before counting the
                // connection as gone.
                while (read_request(fd)) {
                }
                --open_;
            });
        }
    }

    Serve serve_;
    LoopbackPort listener_{true};
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::atomic<int> accepted_{0};
    std::mutex mu_;
    std::vector<int> fds_;
    std::vector<std::thread> conns_;
    std::thread acceptor_;
};

// Answers f, m and t like a dummy radio on 14.074 MHz USB, and RPRT 0 to
// any set command, until the client closes.
inline void serve_like_rigctld(ScriptServer& s, int fd) {
    while (auto req = s.read_request(fd)) {
        if (*req == "f") ScriptServer::send_text(fd, "14074000\n");
        else if (*req == "m") ScriptServer::send_text(fd, "USB\n2400\n");
        else if (*req == "t") ScriptServer::send_text(fd, "0\n");
        else ScriptServer::send_text(fd, "RPRT 0\n");
    }
}

inline std::string cfg_for_port(std::uint16_t port, double poll_s = 0.15) {
    Json c = {{"kind", "rigctld"}, {"rigctld_port", port}, {"poll_s", poll_s}};
    return Json{{"cfg", c}}.dump();
}

}  // namespace zr::test
