/*
 * Exercises the DX-cluster commands and reader connections against scripted nodes on loopback.
 * Peer wraps the node's end of one accepted socket and buffers received bytes in pending_, with
 * deadline-bounded reads that return a line, a time span's worth, or everything until the client
 * closes. ScriptedNode accepts one connection per script, in order, and runs each script against a
 * Peer on its own thread. Tests send commands through call(), shorten the reader's timings with
 * quick(), and check the status map and spot ring that cluster_poll returns against exact texts.
 * Scripts capture test locals by reference, so node.finish() or the node's destructor must join
 * them before those locals are read or destroyed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "cluster/cluster.h"
#include "loopback.h"
#include "test_support.h"
#include "test_files.h"
#include "vx/net.h"

using namespace zr;
using namespace std::chrono_literals;
using zr::test::call;
using zr::test::eventually;
using Clock = std::chrono::steady_clock;

namespace {

// Reads a test fixture under the cluster subdirectory; for example, fixture("rbn-session.bin")
// reads "cluster/rbn-session.bin".
std::string fixture(const std::string& name) { return zr_test::fixture("cluster/" + name); }

// The node side of one accepted connection, every wait bounded.
class Peer {
public:
    // Takes ownership of the accepted descriptor; the destructor closes it unless reset() has
    // already closed it and set it to -1.
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL stops a send to a client that has already closed from raising SIGPIPE;
            // the loop resends the rest after short writes and gives up quietly on an error or a
            // zero return.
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
            // Lines buffered by an earlier fill are handed out first, so one recv that holds
            // several lines serves several calls.
            if (auto p = pending_.find("\r\n"); p != std::string::npos) {
                std::string l = pending_.substr(0, p + 2);
                pending_.erase(0, p + 2);
                return l;
            }
            // On timeout or close, the partial buffer is returned and cleared, so a caller that
            // compares against "W1AW\r\n" sees the missing terminator instead of blocking.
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
        // After SHUT_WR the client reads end of stream; reading on until eof_ also gathers bytes
        // the client still writes, such as late telnet refusals.
        auto deadline = Clock::now() + 5s;
        while (!eof_ && fill(deadline)) {
        }
        // Hands back the buffer and leaves pending_ empty for any later call.
        return std::exchange(pending_, {});
    }
    // Waits until the client has read everything sent so far (its socket's
    // receive queue is empty), so that the next send arrives in a read of
    // its own.
    bool wait_read() {
        // Both ports are needed to find the client's row in /proc/net/tcp, where the client's
        // local port is the peer port seen from here.
        sockaddr_in self{}, peer{};
        socklen_t len = sizeof self;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len);
        len = sizeof peer;
        ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
        // Room for the two fixed address fields, two four-digit hex ports, the separators and the
        // terminator.
        char want[40];
        // The client's socket: local address its port, remote address ours.
        std::snprintf(want, sizeof want, "0100007F:%04X 0100007F:%04X ", ntohs(peer.sin_port), ntohs(self.sin_port));
        // Rereads the table until the client's receive queue shows empty; returns false if the row
        // never appears or eventually gives up.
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
                // The queues field reads "tx:rx" in hex; only the part after the colon, the
                // client's unread byte count, must be all zeros.
                return queues.substr(queues.find(':') + 1) == "00000000";
            }
            return false;
        });
    }
    // Aborts the connection: the client sees a reset, not an orderly close.
    void reset() {
        // Linger on with a zero timeout makes close discard unsent data and send a reset instead
        // of a FIN.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(std::exchange(fd_, -1));
        // Later fills return at once; fd_ is already -1, so the destructor does not close the
        // socket a second time.
        eof_ = true;
    }
    // Waits until the client closes its end.
    bool wait_closed(std::chrono::milliseconds limit = 5000ms) {
        auto deadline = Clock::now() + limit;
        while (!eof_ && fill(deadline)) {
        }
        // True only if the client's close, or a read error, was seen before the limit.
        return eof_;
    }

private:
    bool fill(Clock::time_point deadline) {
        if (eof_) return false;
        // Remaining time in whole milliseconds; once it reaches zero, no poll is made even if
        // bytes are waiting.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error ends this fill without setting eof_, so a later call can still
        // read.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // Both an orderly close (0) and a recv error mark the conversation over; every later fill
        // returns false at once.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    // Bytes received but not yet handed out by line, collect or hang_up.
    std::string pending_;
    bool eof_ = false;
};

// A DX-cluster node on loopback that plays a script with each connection it
// accepts, in order, on a thread of its own.
class ScriptedNode {
public:
    using Script = std::function<void(Peer&)>;
    // The acceptor waits up to 10 s for each connection; a timeout or a failed accept leaves the
    // remaining scripts unplayed. Each accepted socket gets its own thread, so a script still
    // blocked on one connection does not hold up the next accept.
    explicit ScriptedNode(std::vector<Script> scripts) {
        // listener_ is already listening here, because members are constructed before the
        // constructor body runs.
        thread_ = std::thread([this, scripts = std::move(scripts)] {
            std::vector<std::thread> running;
            for (auto& script : scripts) {
                pollfd p{listener_.fd(), POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0) break;
                int c = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) break;
                // Atomic, because the test thread may read accepted() while scripts run.
                ++accepted_;
                running.emplace_back([c, script] {
                    Peer peer(c);
                    script(peer);
                });
            }
            // The acceptor joins every script thread before it ends, which lets finish() wait for
            // all scripts at once.
            for (auto& t : running) t.join();
        });
    }
    // Joining here, before listener_ is destroyed, keeps the acceptor from polling a closed
    // descriptor; this is harmless after an earlier finish().
    ~ScriptedNode() { finish(); }
    // Waits until every script has played to its end.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    // Tests use this target as the status key the client records for this node.
    std::string key() const { return listener_.target(); }
    int accepted() const { return accepted_; }

private:
    test::LoopbackPort listener_{true};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Short timings, so outcomes show quickly: 2 s for connect and send, 300 ms for login, and a nudge
// every 100 ms. Tests override single fields where the default would decide the result.
ClusterTimings quick() {
    ClusterTimings t;
    t.connect = 2000ms;
    t.read = 20ms;
    t.login = 300ms;
    t.nudge_gap = 100ms;
    t.send = 2000ms;
    return t;
}

// Wraps cluster_poll; a failed answer fails the test and returns an empty Json, so callers carry
// on.
Json poll(App& app, std::uint64_t after = 0) {
    auto r = call(app, "cluster_poll", R"({"after":)" + std::to_string(after) + "}");
    EXPECT_TRUE(r.answer) << r.answer.error();
    return r.answer ? *r.answer : Json();
}

std::string status_of(App& app, const std::string& key) {
    // Asking for spots after the largest sequence number returns no spots but the full status map;
    // a key without a status gives "".
    auto st = poll(app, std::numeric_limits<std::uint64_t>::max())["status"];
    return st.contains(key) ? st[key].get<std::string>() : "";
}

// Waits for the key's status to become `want`, then answers it (or the last seen).
std::string await_status(App& app, const std::string& key, const std::string& want,
                         std::chrono::milliseconds limit = 8000ms) {
    // Returns the last seen status even on timeout, so an EXPECT_EQ against `want` prints what was
    // actually there.
    eventually([&] { return status_of(app, key) == want; }, limit);
    return status_of(app, key);
}

// Builds the arguments through Json, so a callsign with spaces or Unicode is escaped correctly.
std::string connect_args(std::uint16_t port, const std::string& call = "W1AW") {
    Json j;
    j["host"] = "127.0.0.1";
    j["port"] = port;
    j["call"] = call;
    return j.dump();
}

// Disconnect takes only host and port, the parts that make up the status key.
std::string port_args(std::uint16_t port) { return R"({"host":"127.0.0.1","port":)" + std::to_string(port) + "}"; }

std::string spot_line(int i) {
    // The spotted call is K<i>; the streaming test relies on this to check which spots the ring
    // kept.
    return "DX de W1AW:     14025.0  K" + std::to_string(i) + "        CW 599                 1234Z\r\n";
}

}  // namespace

TEST(ClusterCommands, ArgumentsAndBlankCallsign) {
    HeadlessApp app;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // The first callsign is only white space, including an ideographic space, and must count as
    // blank; the other cases check the argument errors word for word.
    for (auto c : std::vector<Case>{
             {"cluster_connect", R"({"host":"h","port":7300,"call":" \t\u3000"})",
              "Set your callsign in Settings first: the cluster asks who you are."},
             {"cluster_connect", R"({"port":7300,"call":"W1AW"})",
              "invalid args `host` for command `cluster_connect`: command cluster_connect missing required key host"},
             {"cluster_connect", R"({"host":"h","port":70000,"call":"W1AW"})",
              "invalid args `port` for command `cluster_connect`: invalid value: integer `70000`, expected u16"},
             {"cluster_connect", R"({"host":"h","port":7300})",
              "invalid args `call` for command `cluster_connect`: command cluster_connect missing required key call"},
             {"cluster_disconnect", R"({"host":"h","port":-1})",
              "invalid args `port` for command `cluster_disconnect`: invalid value: integer `-1`, expected u16"},
             {"cluster_poll", R"({"after":1.5})",
              "invalid args `after` for command `cluster_poll`: invalid type: floating point `1.5`, expected u64"},
         }) {
        auto r = call(app, c.name, c.args);
        // The command must exist and reply, and the reply itself must be an error.
        ASSERT_TRUE(r.known && r.answered) << c.name;
        ASSERT_FALSE(r.answer) << c.name << " " << c.args;
        EXPECT_EQ(r.answer.error(), c.error);
    }
    // Nothing was started or recorded.
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());
    EXPECT_EQ(poll(app).dump(), R"({"spots":[],"status":{}})");
}

TEST(ClusterCommands, RingKeepsTheNewest400AndPollsAfterASequenceNumber) {
    HeadlessApp app;
    auto& shared = *app.cluster().shared;
    set_cluster_status(shared, "b.example:7300", 1, "connected");
    set_cluster_status(shared, "a.example:23", 2, "Connection lost: Broken pipe (os error 32)");
    // 401 spots go into a ring of 400: the first spot, K1 with seq 1, falls out, leaving seq 2 to
    // 401 with K2 first.
    for (int i = 1; i <= 401; ++i) {
        ClusterSpot s;
        s.dx_call = "K" + std::to_string(i);
        // The last spot's NaN frequency checks that a value that is not a number becomes JSON null
        // in the dump.
        s.freq_khz = i == 401 ? std::numeric_limits<double>::quiet_NaN() : 14000.5;
        store_spot(shared, s);
    }
    // A poll after 0 returns everything the ring holds; the status dump lists keys in sorted
    // order, even though b.example was set first.
    auto all = poll(app, 0);
    ASSERT_EQ(all["spots"].size(), 400u);
    EXPECT_EQ(all["spots"][0]["seq"], 2);
    EXPECT_EQ(all["spots"][0]["dx_call"], "K2");
    EXPECT_EQ(all["spots"][399]["seq"], 401);
    EXPECT_EQ(all["status"].dump(),
              R"j({"a.example:23":"Connection lost: Broken pipe (os error 32)","b.example:7300":"connected"})j");

    // A poll after 399 returns only seq 400 and 401, the spots numbered strictly above it.
    auto tail = poll(app, 399);
    ASSERT_EQ(tail["spots"].size(), 2u);
    EXPECT_EQ(tail["spots"][0]["seq"], 400);
    // Members in declared order; a frequency that is not a number is null.
    std::vector<std::string> keys;
    for (auto& [k, v] : tail["spots"][1].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"seq", "spotter", "freq_khz", "dx_call", "comment", "time_utc", "source",
                                              "got_ms"}));
    EXPECT_TRUE(tail["spots"][1]["freq_khz"].is_null());
    EXPECT_EQ(tail["spots"][0]["freq_khz"], 14000.5);
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // got_ms is wall-clock milliseconds since the epoch, checked to within a minute.
    EXPECT_NEAR(tail["spots"][1]["got_ms"].get<double>(), static_cast<double>(now_ms), 60000.0);

    // Nothing is newer than 401, but the status map still comes back whole.
    auto none = poll(app, 401);
    EXPECT_TRUE(none["spots"].empty());
    EXPECT_EQ(none["status"].size(), 2u);

    // A key never connected: null, nothing changes.
    auto d = call(app, "cluster_disconnect", R"({"host":"c.example","port":7300})");
    ASSERT_TRUE(d.answer);
    EXPECT_TRUE(d.answer->is_null());
    EXPECT_EQ(poll(app, 401)["status"].size(), 2u);
    // A known key loses its status; its spots stay.
    ASSERT_TRUE(call(app, "cluster_disconnect", R"({"host":"a.example","port":23})").answer);
    EXPECT_EQ(poll(app, 0)["status"].dump(), R"({"b.example:7300":"connected"})");
    EXPECT_EQ(poll(app, 0)["spots"].size(), 400u);
}

// A write succeeds only when its connection number is not older than the newest seen for the key:
// 1 and 3 succeed, then 1 and 2 are refused, while 3 may still write.
TEST(ClusterCommands, OnlyTheNewestConnectionWritesAKeysStatus) {
    SharedCluster shared;
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 1, "connecting"));
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 3, "connecting"));
    EXPECT_FALSE(set_cluster_status(shared, "n:1", 1, "disconnected"));
    EXPECT_FALSE(set_cluster_status(shared, "n:1", 2, "connected"));
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 3, "connected"));
    EXPECT_TRUE(set_cluster_status(shared, "n:2", 1, "connected"));  // keys are independent
    EXPECT_EQ((*shared.lock())->status.at("n:1"), "connected");
}

// Each recorded session is played in two parts, up to and including the login prompt, then the
// rest once the callsign line has arrived, and then the node closes.
TEST(ClusterConnection, ReplaysRealNodeSessions) {
    struct Case {
        const char* file;
        const char* prompt;  // the session waits for the callsign after this
        std::vector<std::string> calls;
        std::string last_comment;
    };
    for (const auto& c : std::vector<Case>{
             {"dxspider-session.bin", "login: ", {"JA1XYZ", "W1AW", "PY2ABC", "EA4XYZ"}, "73 de Jos\u00e9 tnx"},
             {"rbn-session.bin", "Please enter your call: ", {"W1AW", "4U1UN", "PY2ABC", "EA4XYZ"}, "FT4 -10 dB CQ"},
         }) {
        SCOPED_TRACE(c.file);
        HeadlessApp app;
        app.cluster().timings = quick();
        app.cluster().timings.login = 10s;  // the prompt, not the clock, must end the login
        const std::string bytes = fixture(c.file);
        // The cut falls just after the prompt, so the client sees the rest only after it answers;
        // a fixture without the prompt fails its case.
        auto cut = bytes.find(c.prompt);
        ASSERT_NE(cut, std::string::npos);
        cut += std::string_view(c.prompt).size();
        std::string login_line;
        ScriptedNode node({[&](Peer& p) {
            p.send(bytes.substr(0, cut));
            login_line = p.line();
            p.send(bytes.substr(cut));
            p.hang_up();
        }});
        // The callsign is given in lower case with surrounding white space, and must reach the
        // node as "W1AW".
        auto r = call(app, "cluster_connect", connect_args(node.port(), "  w1aw\t"));
        ASSERT_TRUE(r.answer);
        EXPECT_TRUE(r.answer->is_null());
        // A session the node closes after sending spots reports its age in whole minutes, here 0.
        EXPECT_EQ(await_status(app, node.key(), "Connection closed by the cluster after 0 min"),
                  "Connection closed by the cluster after 0 min");
        node.finish();
        EXPECT_EQ(login_line, "W1AW\r\n");
        auto spots = poll(app)["spots"];
        ASSERT_EQ(spots.size(), c.calls.size());
        for (std::size_t i = 0; i < spots.size(); ++i) {
            EXPECT_EQ(spots[i]["dx_call"], c.calls[i]);
            EXPECT_EQ(spots[i]["source"], node.key());
            // Sequence numbers start at 1 because each case uses a fresh app.
            EXPECT_EQ(spots[i]["seq"], i + 1);
        }
        EXPECT_EQ(spots.back()["comment"], c.last_comment);
    }
}

TEST(ClusterConnection, LoginPromptVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> sends;  // separate writes, each read before the next
        bool prompt;
        const char* last_words;
    };
    for (const auto& c : std::vector<Case>{
             {"word split across reads", {"Welcome\r\nlo", "gin: "}, true, "login:"},
             {"capital letters", {"PLEASE ENTER YOUR CALLSIGN:"}, true, "PLEASE ENTER YOUR CALLSIGN:"},
             {"greeting that merely holds a word", {"Hello callers of the world"}, true, "Hello callers of the world"},
             {"name prompt", {"Your name: "}, true, "Your name:"},
             {"no prompt", {"Welcome to the node\r\n"}, false, "Welcome to the node"},
         }) {
        SCOPED_TRACE(c.name);
        HeadlessApp app;
        app.cluster().timings = quick();
        // With a prompt, the 10 s login timer must not be what sends the callsign; without one,
        // the 400 ms timer is the only trigger.
        app.cluster().timings.login = c.prompt ? 10s : 400ms;
        std::string got;
        Clock::time_point accepted_at, line_at;
        ScriptedNode node({[&](Peer& p) {
            accepted_at = Clock::now();
            for (auto& s : c.sends) {
                p.send(s);
                // Waiting until the client has drained its receive queue makes each send arrive in
                // a read of its own, so a prompt split across sends is seen in pieces.
                EXPECT_TRUE(p.wait_read());
            }
            got = p.line(12s);
            line_at = Clock::now();
            p.hang_up();
        }});
        const auto asked_at = Clock::now();
        ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
        // With no spots, the status quotes the node's last text without its trailing space or line
        // end, for example "login:" from "lo" plus "gin: ".
        EXPECT_EQ(await_status(app, node.key(), std::string("Closed by the cluster: ") + c.last_words),
                  std::string("Closed by the cluster: ") + c.last_words);
        node.finish();
        EXPECT_EQ(got, "W1AW\r\n");
        // The reader's login wait starts after the connect was asked for.
        if (c.prompt) EXPECT_LT(line_at - accepted_at, 5s);
        else EXPECT_GE(line_at - asked_at, 400ms);
    }
}

TEST(ClusterConnection, RefusesTelnetOptionsAndAssemblesLines) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // With no nudges, only the refusals and the callsign follow the prompt, which keeps the first
    // line exact.
    app.cluster().timings.nudges = 0;
    std::string replies, login;
    ScriptedNode node({[&](Peer& p) {
        // Two option requests come before the prompt in the same write; the client must refuse
        // each one.
        p.send("\xff\xfd\x01\xff\xfb\x03login: ");
        replies = p.line();  // the refusals come first, in one piece with nothing else
        // The first six bytes are the two three-byte refusals; the callsign line follows them in
        // the same line.
        login = replies.substr(6);
        replies.resize(std::min<std::size_t>(6, replies.size()));
        auto pause = [&p] { EXPECT_TRUE(p.wait_read()); };
        // A subnegotiation and a command split over reads, IAC IAC in a comment,
        // a line in three pieces, a CR LF and a bare LF line, an endless line.
        p.send("DX de G4ABC:  7010.0 JA1XYZ  CW \xff");
        pause();
        p.send("\xff up 1  1834Z\r\nDX de G4ABC:  70");
        pause();
        p.send("11.0 K1ABC  \xff\xfa\x18\x01");
        pause();
        p.send("terminal\xff");
        pause();
        // The subnegotiation ends here, so its contents never reach a spot. The bare LF ends
        // K1ABC's line, and the 100000 z's then form a line that yields no spot.
        p.send("\xf0" "x 1835Z\n" + std::string(100000, 'z'));
        pause();
        // This three-byte command is split over three reads and must still be refused; hang_up
        // collects that refusal.
        p.send("\r\nDX de G4ABC:  7012.0 K2ABC  y \xff");
        pause();
        p.send("\xfd");
        pause();
        p.send("\x18 1836Z\r\n");
        replies += p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    await_status(app, node.key(), "Connection closed by the cluster after 0 min");
    node.finish();
    // Three refusals of three bytes each: two before the login line, and one for the split
    // command.
    EXPECT_EQ(replies, "\xff\xfc\x01\xff\xfe\x03\xff\xfc\x18");
    EXPECT_EQ(login, "W1AW\r\n");
    auto spots = poll(app)["spots"];
    ASSERT_EQ(spots.size(), 3u);
    // The 0xFF byte doubled across two reads becomes one data byte, which shows in the comment as
    // U+00FF.
    EXPECT_EQ(spots[0]["comment"], "CW \u00ff up 1");
    EXPECT_EQ(spots[1]["dx_call"], "K1ABC");
    EXPECT_EQ(spots[1]["comment"], "x");
    // K1ABC's frequency was split into "70" and "11.0" across reads and must reassemble to 7011.0.
    EXPECT_EQ(spots[1]["freq_khz"], 7011.0);
    EXPECT_EQ(spots[2]["comment"], "y");
}

TEST(ClusterConnection, FourNudgesAfterTheLogin) {
    HeadlessApp app;
    app.cluster().timings = quick();
    std::string after;
    std::chrono::milliseconds first{};
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        auto t = Clock::now();
        std::string nudge = p.line(2s);
        first = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
        // At a 100 ms gap, 1.2 s after the first nudge would hold many more, so exactly four CR LF
        // pairs shows that the count stops at four.
        after = nudge + p.collect(1200ms);
        p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    // No spot came, so the last words are the prompt itself.
    await_status(app, node.key(), "Closed by the cluster: login:");
    node.finish();
    EXPECT_EQ(after, "\r\n\r\n\r\n\r\n");
    EXPECT_GE(first, 80ms);  // measured from the node's side, a little late
}

TEST(ClusterConnection, NodeClosingBeforeAnySpotLeavesItsLastWords) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // The refusal runs past 90 characters; the status quotes only its first 90, and the blank
    // lines after it do not replace it as the last words.
    std::string refusal = "Sorry W1AW, you are already connected to 3 nodes; the limit for your call is three, bye";
    refusal += " -- and some more text past ninety characters";
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        p.send("\r\n" + refusal + "\r\n\r\n");
        p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "Closed by the cluster: " + refusal.substr(0, 90)),
              "Closed by the cluster: " + refusal.substr(0, 90));
}

TEST(ClusterConnection, ConnectFailures) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // A short connect limit makes the busy-listener case below time out quickly.
    app.cluster().timings.connect = 300ms;
    // A port nobody listens on.
    std::uint16_t closed_port = test::free_port();
    // free_port gives a port nobody listens on, so the connect is refused at once.
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(closed_port)).answer);
    std::string key = "127.0.0.1:" + std::to_string(closed_port);
    ASSERT_TRUE(eventually([&] { return status_of(app, key).starts_with("Could not connect: "); }));
    EXPECT_EQ(status_of(app, key), "Could not connect: Connection refused (os error 111)");

    // The thread has ended on its own: disconnecting removes the stale entry
    // and its status for good, and joins the thread at once.
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(closed_port)).answer);
    EXPECT_EQ(poll(app)["status"].dump(), "{}");
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());
    EXPECT_TRUE((*app.cluster().connections.lock())->stopping.empty());

    // A host name with a NUL inside is looked up nowhere.
    ASSERT_TRUE(call(app, "cluster_connect", R"({"host":"127.0.0.1\u0000evil","port":7300,"call":"W1AW"})").answer);
    const std::string nul_key = std::string("127.0.0.1\0evil:7300", 19);
    EXPECT_EQ(await_status(app, nul_key, "Could not find that host"), "Could not find that host");

    // A listener whose queue is full never answers a new connection.
    test::LoopbackPort busy(true, 0);
    // This connection fills the listener's queue, so the client's attempt waits until its 300 ms
    // connect limit runs out.
    auto queued = vx::net::connect_tcp("127.0.0.1", std::to_string(busy.port()), 5s);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(busy.port())).answer);
    EXPECT_EQ(await_status(app, busy.target(), "Could not connect: connection timed out", 5s),
              "Could not connect: connection timed out");
}

TEST(ClusterConnection, ResetByTheNodeIsALostConnection) {
    HeadlessApp app;
    app.cluster().timings = quick();
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        p.send(spot_line(7));
        // The spot is stored before the reset ends the connection.
        EXPECT_TRUE(eventually([&] { return poll(app)["spots"].size() == 1; }));
        // The script polls the app from the node's thread, so the reset comes only after the spot
        // is visible.
        p.reset();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    // A reset mid-session reports a lost connection with the OS error text, and the stored spot
    // stays in the ring.
    EXPECT_EQ(await_status(app, node.key(), "Connection lost: Connection reset by peer (os error 104)"),
              "Connection lost: Connection reset by peer (os error 104)");
    EXPECT_EQ(poll(app)["spots"].size(), 1u);
}

TEST(ClusterConnection, DisconnectDuringLoginStillSendsTheCallsign) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // With a 10 s login timer, the disconnect, not the timer, is what ends the login wait.
    app.cluster().timings.login = 10s;
    std::promise<std::string> got;
    auto line = got.get_future();
    std::atomic<bool> accepted{false};
    ScriptedNode node({[&](Peer& p) {
        accepted = true;
        // The promise carries the callsign line from the node thread to the test, which waits for
        // it at most 5 s.
        got.set_value(p.line(5s));
        // Keeps the connection open until the client closes it, so the disconnect is what ends it.
        p.wait_closed();
    }});
    // Trimmed of Unicode white space and upper-cased in full (ß becomes SS).
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port(), "\u00a0dl\u00df1abc ")).answer);
    ASSERT_TRUE(eventually([&] { return accepted.load(); }));
    // Disconnecting during the login wait must still send the callsign before closing, and the
    // status must end as "disconnected".
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "disconnected"), "disconnected");
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(line.get(), "DLSS1ABC\r\n");
}

TEST(ClusterConnection, ReconnectWhileTheOldReaderStillRuns) {
    HeadlessApp app;
    app.cluster().timings = quick();
    app.cluster().timings.login = 10s;
    // first_in marks the first connection's arrival, first_gone its close, and release holds the
    // second connection open.
    std::atomic<bool> first_in{false}, first_gone{false}, release{false};
    std::string first_line;
    ScriptedNode node({
        [&](Peer& p) {  // says nothing: the first reader sits in its login wait
            first_in = true;
            first_line = p.line(5s);
            first_gone = p.wait_closed();
        },
        [&](Peer& p) {
            p.send("login: ");
            p.line();
            p.send(spot_line(1));
            // Blocks until the test sets release and notifies, so the second connection stays up
            // while statuses are sampled.
            release.wait(false);
            p.hang_up();
        },
    });
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    ASSERT_TRUE(eventually([&] { return first_in.load(); }));
    // Connecting again to the same key replaces the reader entry instead of adding a second one.
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    EXPECT_EQ((*app.cluster().connections.lock())->readers.size(), 1u);

    // The old reader leaves its login, sends the callsign and ends; none of
    // its texts ("connected", "disconnected") may replace the new reader's.
    std::vector<std::string> seen;
    auto deadline = Clock::now() + 8s;
    // Samples the status every 2 ms until the old connection has closed and the new one's spot has
    // arrived, or until 8 s pass.
    while (!(first_gone && poll(app)["spots"].size() == 1) && Clock::now() < deadline) {
        seen.push_back(status_of(app, node.key()));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(first_gone);
    EXPECT_EQ(first_line, "W1AW\r\n");
    // The old reader said its last words before it closed its socket.
    seen.push_back(status_of(app, node.key()));
    EXPECT_EQ(seen.back(), "connected");
    for (auto& s : seen) EXPECT_NE(s, "disconnected");

    release = true;
    release.notify_all();
    // Once released, the node closes, and the status becomes the new reader's own close text.
    EXPECT_EQ(await_status(app, node.key(), "Connection closed by the cluster after 0 min"),
              "Connection closed by the cluster after 0 min");
}

TEST(ClusterConnection, TenThousandSpotsStreamed) {
    HeadlessApp app;
    app.cluster().timings = quick();
    constexpr int kSpots = 10000;
    std::atomic<bool> done{false};
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        std::string batch;
        // Spots go out in batches of just over 50000 bytes, the last batch holding the remainder,
        // so many lines share each write.
        for (int i = 0; i < kSpots; ++i) {
            batch += spot_line(i);
            if (batch.size() > 50000 || i == kSpots - 1) {
                p.send(batch);
                batch.clear();
            }
        }
        p.wait_closed(20s);
        done = true;
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);

    // Poll like the page while the spots arrive: numbers only ever grow.
    std::uint64_t last = 0;
    bool in_order = true;
    auto deadline = Clock::now() + 20s;
    // Each poll asks only for spots after the last seq seen; any seq not above it marks the order
    // as broken.
    while (last < kSpots && Clock::now() < deadline) {
        Json batch = poll(app, last);
        for (auto& s : batch["spots"]) {
            auto seq = s["seq"].get<std::uint64_t>();
            if (seq <= last) in_order = false;
            last = seq;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(in_order);
    // The final seq equals the number of spots sent, so none was dropped or numbered twice.
    ASSERT_EQ(last, static_cast<std::uint64_t>(kSpots));

    auto spots = poll(app)["spots"];
    ASSERT_EQ(spots.size(), 400u);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        // The ring keeps the newest 400, seq 9601 to 10000; since spot i carries K<i> and seq i+1,
        // the first one holds K9600.
        ASSERT_EQ(spots[i]["seq"], kSpots - 400 + 1 + i);
        ASSERT_EQ(spots[i]["dx_call"], "K" + std::to_string(kSpots - 400 + i));
    }
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "disconnected"), "disconnected");
    // The node's wait_closed returns once the client closes after the disconnect, and then done is
    // set.
    EXPECT_TRUE(eventually([&] { return done.load(); }));
}

TEST(ClusterConnection, ShutdownStopsEveryReaderAtOnce) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // Only a stop can end these waits in time.
    app.cluster().timings.connect = 60s;
    app.cluster().timings.read = 60s;
    app.cluster().timings.login = 60s;
    std::atomic<bool> in_login{false};
    bool closed = false;
    ScriptedNode silent({[&](Peer& p) {  // never asks for the callsign
        in_login = true;
        closed = p.wait_closed(30s);
    }});
    test::LoopbackPort full(true, 0);  // answers no new connection
    // This queued connection fills the listener's queue, so the second reader's connect waits.
    auto queued = vx::net::connect_tcp("127.0.0.1", std::to_string(full.port()), 5s);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(silent.port())).answer);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(full.port())).answer);
    ASSERT_TRUE(eventually([&] { return in_login.load(); }));
    // Both readers are now blocked, one in its login wait and one still connecting.
    EXPECT_EQ(await_status(app, full.target(), "connecting"), "connecting");

    const auto t0 = Clock::now();
    cluster_shutdown(app.cluster());
    // Shutdown must end both 60 s waits well within 10 s.
    EXPECT_LT(Clock::now() - t0, 10s);
    silent.finish();
    // closed is written on the script thread and read only after finish() has joined it.
    EXPECT_TRUE(closed);
    EXPECT_EQ(status_of(app, silent.key()), "disconnected");
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());

    // After shutdown no new connection can start, and the error says why.
    auto refused = call(app, "cluster_connect", connect_args(silent.port()));
    ASSERT_FALSE(refused.answer);
    EXPECT_EQ(refused.answer.error(), "Could not start the cluster connection: the program is closing");
}
