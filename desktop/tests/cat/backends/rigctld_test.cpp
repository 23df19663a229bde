// The rigctld back end: its wire exchange against a scripted peer, its
// connect failures and time-outs against loopback servers, and the whole
// radio path against Hamlib's real rigctld with the dummy radio.
#include <barrier>
#include <future>

#include "app/quit.h"
#include "cat/backends/rigctld.h"
#include "cat/cat_test_support.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;

namespace {

constexpr const char* kLinkDropped =
    "the rigctld link was closed after a failed exchange; connect again (Settings > Radio & PTT)";

// A client on one end of a socket pair; the test plays the server on the
// other end, writing the replies before the call.
struct Wire {
    int peer = -1;
    std::unique_ptr<RigctldClient> client;

    explicit Wire(std::shared_ptr<StopFlag> stop = nullptr,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(kRigctldTimeoutMs)) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        peer = sv[1];
        client = std::make_unique<RigctldClient>("rigctld test:1", sv[0], ::dup(sv[0]), std::move(stop), limit);
    }
    ~Wire() {
        client.reset();
        ::close(peer);
    }
    void reply(const std::string& s) { ASSERT_EQ(::send(peer, s.data(), s.size(), 0), (ssize_t)s.size()); }
    // Everything the client has sent so far.
    std::string sent() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, n);
        return out;
    }
};

std::string err_of(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

// Sends one digit every 20 ms on `fd` and never a line end, until destroyed.
class Trickler {
public:
    explicit Trickler(int fd)
        : t_([this, fd] {
              std::unique_lock lk(mu_);
              while (!cv_.wait_for(lk, 20ms, [this] { return done_; })) (void)::send(fd, "1", 1, MSG_NOSIGNAL);
          }) {}
    ~Trickler() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread t_;
};

// Resets the connection on `fd` (SO_LINGER 0): the peer's next read or write
// fails with "Connection reset by peer", as when rigctld closes a new
// connection's descriptor under it. `fd` itself stays open, now on a socket
// connected to nothing, for the server that owns it to close.
void reset_connection(int fd) {
    linger off{1, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off), 0);
    int spare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(spare, 0);
    EXPECT_EQ(::dup3(spare, fd, O_CLOEXEC), fd);  // the last close of the connection
    ::close(spare);
}

// Waits up to 10 s for `f`; a call that is still blocked then fails the test
// (the caller's clean-up, closing the peer, lets it end).
template <class T>
bool ends_in_time(std::future<T>& f) {
    return f.wait_for(10s) == std::future_status::ready;
}

}  // namespace

TEST(RigctldWire, SetCommandsAndTheirReplies) {
    struct Case {
        const char* replies;
        std::function<std::expected<void, std::string>(RigctldClient&)> op;
        const char* error;  // empty for success
        const char* sent;
    };
    auto freq = [](RigctldClient& c) { return c.set_freq(14074000); };
    const Case cases[] = {
        {"RPRT 0\n", freq, "", "F 14074000\n"},
        {"RPRT 0\r\n", freq, "", "F 14074000\n"},
        {"RPRT -1\n", freq, "rigctld rejected 'F 14074000' (RPRT -1)", "F 14074000\n"},
        {"RPRT\n", freq, "unexpected rigctld reply to 'F 14074000': RPRT", "F 14074000\n"},
        {"14074000\n", freq, "unexpected rigctld reply to 'F 14074000': 14074000", "F 14074000\n"},
        {"RPRT 0\n", [](RigctldClient& c) { return c.set_mode("CW"); }, "", "M CW 0\n"},
        {"", [](RigctldClient& c) { return c.set_mode("usb"); }, "unknown mode usb", ""},
        {"", [](RigctldClient& c) { return c.set_mode("DATA-U"); }, "unknown mode DATA-U", ""},
        {"RPRT 0\n", [](RigctldClient& c) { return c.set_ptt(true); }, "", "T 1\n"},
        {"RPRT 0\n", [](RigctldClient& c) { return c.set_ptt(false); }, "", "T 0\n"},
        {"RPRT -1\nRPRT 0\n", [](RigctldClient& c) { return c.set_data_mode(); }, "", "M PKTUSB 0\nM USB 0\n"},
        {"RPRT 0\n", [](RigctldClient& c) { return c.set_data_mode(); }, "", "M PKTUSB 0\n"},
        {"huh\nRPRT -9\n", [](RigctldClient& c) { return c.set_data_mode(); },
         "rigctld rejected 'M USB 0' (RPRT -9)", "M PKTUSB 0\nM USB 0\n"},
    };
    for (const auto& c : cases) {
        Wire w;
        w.reply(c.replies);
        EXPECT_EQ(err_of(c.op(*w.client)), c.error) << c.replies << " / " << c.sent;
        EXPECT_EQ(w.sent(), c.sent);
    }
}

TEST(RigctldWire, FrequencyReplies) {
    const std::pair<const char*, const char*> errors[] = {
        {"RPRT -11\n", "rigctld could not read the frequency (RPRT -11)"},
        {"RPRT\n", "rigctld could not read the frequency (RPRT)"},
        {"VFOA\n", "unexpected frequency reply: VFOA"},
    };
    for (auto [reply, error] : errors) {
        Wire w;
        w.reply(reply);
        auto r = w.client->get_freq();
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error(), error);
        EXPECT_EQ(w.sent(), "f\n");
    }
}

TEST(RigctldWire, StatusReadsFrequencyModeAndTransmitState) {
    struct Case {
        const char* tx_reply;
        bool tx;
    };
    for (auto [tx_reply, tx] : {Case{"1", true}, Case{"0", false}, Case{"2", false}, Case{"RPRT -11", false}}) {
        Wire w;
        w.reply(std::string(" 14074000.000000 \nPKTUSB\n3000\n") + tx_reply + "\n");
        auto s = w.client->status();
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(rig_status_json(*s).dump(),
                  std::string(R"({"connected":true,"online":true,"freq_hz":14074000,"mode":"PKTUSB","tx":)") +
                      (tx ? "true" : "false") + R"(,"name":"rigctld test:1","detail":""})");
        EXPECT_EQ(w.sent(), "f\nm\nt\n");
    }

    // A refused mode read stops there, without reading a passband line.
    Wire w;
    w.reply("7000000\nRPRT -11\n");
    auto s = w.client->status();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "rigctld could not read the mode (RPRT -11)");
    EXPECT_EQ(w.sent(), "f\nm\n");
    w.reply("3500000\n");
    EXPECT_EQ(w.client->get_freq().value_or(0), 3500000u);
}

TEST(RigctldWire, BrokenStreams) {
    {
        // Bad bytes spoil one reply only; the next line reads normally.
        Wire w;
        w.reply("\xff\xfe\n7000000\n");
        EXPECT_EQ(w.client->get_freq().error(), "rigctld: stream did not contain valid UTF-8");
        EXPECT_EQ(w.client->get_freq().value_or(0), 7000000u);
    }
    {
        Wire w;
        w.reply("RPRT 0");  // a last line without its line feed, then the end
        ::shutdown(w.peer, SHUT_WR);
        EXPECT_EQ(err_of(w.client->set_ptt(false)), "");
        EXPECT_EQ(w.client->status().error(), "rigctld closed the connection");
        EXPECT_EQ(err_of(w.client->set_freq(1)), "rigctld closed the connection");
    }
    {
        // An endless line is cut off at the bound and the link is closed.
        Wire w;
        w.reply(std::string(kRigctldMaxLine + 1, '7'));
        EXPECT_EQ(w.client->get_freq().error(), "rigctld: reply line longer than 8192 bytes");
        EXPECT_EQ(w.client->get_freq().error(), kLinkDropped);
        w.sent();
        char c;
        EXPECT_EQ(::recv(w.peer, &c, 1, 0), 0);  // the client's end is closed
    }
    {
        // The longest line allowed still reads.
        Wire w;
        w.reply(std::string(kRigctldMaxLine - 1 - 1, ' ') + "5\n");
        EXPECT_EQ(w.client->get_freq().value_or(0), 5u);
    }
}

TEST(RigctldWire, ATricklingReplyGetsOneDeadlineForTheWholeExchange) {
    // Every byte comes well within any per-read wait; the line never ends.
    Wire w(nullptr, 300ms);
    std::future<std::expected<std::uint64_t, std::string>> got;
    {
        Trickler trickle(w.peer);
        got = std::async(std::launch::async, [&] { return w.client->get_freq(); });
        EXPECT_TRUE(ends_in_time(got));
    }
    ::shutdown(w.peer, SHUT_RDWR);  // lets a call that did not end in time end now
    auto r = got.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: Connection timed out (os error 110)");
    // The late rest of that reply is never read as the next answer.
    EXPECT_EQ(w.client->get_freq().error(), kLinkDropped);
}

TEST(RigctldWire, SettingTheStopFlagEndsTheExchangeAtOnce) {
    auto stop = std::make_shared<StopFlag>();
    Wire w(stop, 600s);  // a deadline no test would wait for
    std::future<std::expected<std::uint64_t, std::string>> got;
    {
        Trickler trickle(w.peer);
        got = std::async(std::launch::async, [&] { return w.client->get_freq(); });
        // Once the request is out, the client is waiting for its reply.
        std::string sent;
        EXPECT_TRUE(eventually([&] { return !(sent = w.sent()).empty(); }));
        EXPECT_EQ(sent, "f\n");
        stop->set();
        EXPECT_TRUE(ends_in_time(got));
    }
    ::shutdown(w.peer, SHUT_RDWR);
    auto r = got.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: the connection was ended");
    EXPECT_EQ(err_of(w.client->set_freq(1)), "rigctld: the connection was ended");
}

TEST(RigctldConnect, FailuresLeaveNoRadio) {
    ScopedXdg xdg;
    auto refused_port = free_port();
    ScriptServer rprt([](ScriptServer& s, int fd) {
        while (auto r = s.read_request(fd)) ScriptServer::send_text(fd, "RPRT -11\n");
    });
    ScriptServer hangs_up([](ScriptServer&, int fd) { ::shutdown(fd, SHUT_RDWR); });
    const std::pair<std::string, std::string> cases[] = {
        {cfg_for_port(refused_port),
         "cannot reach rigctld at 127.0.0.1:" + std::to_string(refused_port) + ": Connection refused (os error 111)"},
        {cfg_for_port(rprt.port()), "rigctld could not read the frequency (RPRT -11)"},
        {cfg_for_port(hangs_up.port()), "rigctld closed the connection"},
        {R"({"cfg":{"kind":"rigctld","rigctld_host":"","rigctld_port":4532}})", ""},
    };
    for (const auto& [cfg, error] : cases) {
        RecordingApp app;
        auto r = run_cat(app, "cat_connect", cfg);
        ASSERT_FALSE(r) << cfg;
        if (*error.c_str()) EXPECT_EQ(r.error(), error);
        else EXPECT_EQ(r.error().rfind("cannot resolve : ", 0), 0u) << r.error();
        EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
        ASSERT_EQ(app.statuses().size(), 1u);
        EXPECT_EQ(app.cat().set_freq(1).error(), kRigNotConnected);
    }
}

TEST(RigctldConnect, ASilentServerTimesOut) {
    ScopedXdg xdg;
    ScriptServer silent([](ScriptServer& s, int fd) {
        while (s.read_request(fd)) {
        }
    });
    RecordingApp app;
    auto r = run_cat(app, "cat_connect", cfg_for_port(silent.port()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: Connection timed out (os error 110)");
    EXPECT_EQ(silent.accepted(), 1);  // a silent server is not asked again
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}

TEST(RigctldConnect, ANewConnectionDroppedBeforeItsFirstAnswerIsOpenedAgain) {
    ScopedXdg xdg;
    // The server takes the probe on its first `dropped` connections and then
    // resets or closes them; later connections answer like a radio.
    enum class Drop { Reset, Close };
    struct Row {
        const char* what;
        Drop how;
        int dropped;
        std::string error;  // empty: the connect succeeds
    };
    const Row rows[] = {
        {"the first connection reset", Drop::Reset, 1, ""},
        {"the first connection closed", Drop::Close, 1, ""},
        {"all but the last attempt reset", Drop::Reset, kRigctldConnectAttempts - 1, ""},
        {"every connection reset", Drop::Reset, 1000, "rigctld: Connection reset by peer (os error 104)"},
        {"every connection closed", Drop::Close, 1000, "rigctld closed the connection"},
    };
    for (const auto& row : rows) {
        std::atomic<int> n{0};
        ScriptServer server([&](ScriptServer& s, int fd) {
            if (n++ >= row.dropped) return serve_like_rigctld(s, fd);
            if (!s.read_request(fd)) return;
            if (row.how == Drop::Reset) reset_connection(fd);
            else ::shutdown(fd, SHUT_RDWR);
        });
        RecordingApp app;
        auto r = run_cat(app, "cat_connect", cfg_for_port(server.port(), 30));
        if (row.error.empty()) {
            EXPECT_TRUE(r) << row.what << ": " << r.error();
            EXPECT_EQ(r ? (*r)["freq_hz"] : Json(), 14074000) << row.what;
            EXPECT_EQ(server.accepted(), row.dropped + 1) << row.what;
            EXPECT_TRUE(run_cat(app, "cat_disconnect"));
        } else {
            EXPECT_FALSE(r) << row.what;
            EXPECT_EQ(r ? "" : r.error(), row.error) << row.what;
            EXPECT_EQ(server.accepted(), kRigctldConnectAttempts) << row.what;
            EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text()) << row.what;
        }
    }

    // A refused connection is no drop: it is reported as the refusal it is.
    const auto refused_port = free_port();
    RecordingApp app;
    auto r = run_cat(app, "cat_connect", cfg_for_port(refused_port));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot reach rigctld at 127.0.0.1:" + std::to_string(refused_port) +
                             ": Connection refused (os error 111)");
}

TEST(RigctldConnect, ConnectionsDroppedLateKeepTheConnectWithinTheBoundsOfOneAttempt) {
    ScopedXdg xdg;
    // Every connection is closed 2 s after the probe came. The third attempt
    // would be closed 6 s and two pauses after the start, past the 3 s of the
    // connect and the 3 s of the probe that one attempt may take: it ends at
    // that bound instead, and no fourth follows.
    ScriptServer server([](ScriptServer& s, int fd) {
        if (!s.read_request(fd)) return;
        s.pause(2s);
        ::shutdown(fd, SHUT_RDWR);
    });
    RecordingApp app;
    auto r = run_cat(app, "cat_connect", cfg_for_port(server.port()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: Connection timed out (os error 110)");
    EXPECT_EQ(server.accepted(), 3);
}

TEST(RigctldConnect, ALateReplyClosesTheLinkInsteadOfAnsweringTheNextRequest) {
    ScopedXdg xdg;
    // Answers the probe and the first status at once, then holds the next
    // frequency reply until the client has given up on it and closed the
    // link, and answers it only then.
    ScriptServer late([](ScriptServer& s, int fd) {
        int n = 0;
        while (auto req = s.read_request(fd)) {
            if (++n == 5) {
                EXPECT_TRUE(s.wait_closed(fd));
            }
            if (*req == "f") ScriptServer::send_text(fd, n == 5 ? "21074000\n" : "14074000\n");
            else if (*req == "m") ScriptServer::send_text(fd, "USB\n2400\n");
            else ScriptServer::send_text(fd, "0\n");
        }
    });
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", cfg_for_port(late.port()));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["freq_hz"], 14074000);

    auto timed_out = app.wait_status([](const Json& j) { return j["connected"] == true && j["online"] == false; });
    ASSERT_TRUE(timed_out);
    EXPECT_EQ((*timed_out)["detail"],
              "lost rigctld at 127.0.0.1:" + std::to_string(late.port()) + ": connection timed out; trying again");
    // The link is opened afresh; the late reply on the old one is never taken
    // for an answer.
    std::size_t after = app.statuses().size();
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["online"] == true; }, after));
    EXPECT_GE(late.accepted(), 2);
    for (const auto& s : app.statuses()) EXPECT_NE(s["freq_hz"], 21074000) << s.dump();
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
}

// Sends one digit every 100 ms and never a line end, until the client is gone
// or the server stops.
void trickle(ScriptServer& s, int fd) {
    while (!s.stopping() && ::send(fd, "1", 1, MSG_NOSIGNAL) == 1) s.pause(100ms);
}

// Answers every request with a trickle; counts the requests it got.
struct TricklingServer {
    std::atomic<int> requests{0};
    ScriptServer server{[this](ScriptServer& s, int fd) {
        while (s.read_request(fd)) {
            ++requests;
            trickle(s, fd);
        }
    }};
};

// The servers are declared after the calls' futures: should a call not end,
// the server goes first and its closing ends the call, before the futures
// wait for it and the app is torn down.
TEST(RigctldConnect, ATricklingServerIsAnsweredWithinTheDeadline) {
    ScopedXdg xdg;
    RecordingApp app;
    std::future<test::JsonAnswer> connect;
    TricklingServer t;
    connect = std::async(std::launch::async, [&] { return run_cat(app, "cat_connect", cfg_for_port(t.server.port())); });
    ASSERT_TRUE(ends_in_time(connect));
    auto r = connect.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: Connection timed out (os error 110)");
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}

TEST(RigctldConnect, ADisconnectEndsAConnectUnderWay) {
    ScopedXdg xdg;
    RecordingApp app;
    std::future<test::JsonAnswer> connect, disconnect;
    TricklingServer t;
    connect = std::async(std::launch::async, [&] { return run_cat(app, "cat_connect", cfg_for_port(t.server.port())); });
    // The probe is out and the connect waits for its reply.
    ASSERT_TRUE(eventually([&] { return t.requests.load() != 0; }));
    ASSERT_EQ(t.requests.load(), 1);

    disconnect = std::async(std::launch::async, [&] { return run_cat(app, "cat_disconnect"); });
    ASSERT_TRUE(ends_in_time(disconnect));
    ASSERT_TRUE(disconnect.get());
    ASSERT_TRUE(ends_in_time(connect));
    auto r = connect.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rigctld: the connection was ended");

    // No radio is left and nothing polls: the last status is the default.
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    EXPECT_EQ(app.statuses().back().dump(), default_status_text());
    EXPECT_TRUE(eventually([&] { return t.server.open_connections() == 0; }));
}

TEST(RigctldConnect, ADisconnectEndsTheFirstStatusReadOfANewConnection) {
    ScopedXdg xdg;
    RecordingApp app;
    std::future<test::JsonAnswer> connect, disconnect;
    // Answers the probe, then trickles the status's frequency reply.
    std::atomic<int> requests{0};
    ScriptServer server([&](ScriptServer& s, int fd) {
        while (auto req = s.read_request(fd)) {
            if (++requests == 1) ScriptServer::send_text(fd, "14074000\n");
            else trickle(s, fd);
        }
    });
    connect = std::async(std::launch::async, [&] { return run_cat(app, "cat_connect", cfg_for_port(server.port())); });
    ASSERT_TRUE(eventually([&] { return requests.load() >= 2; }));
    ASSERT_EQ(requests.load(), 2);
    disconnect = std::async(std::launch::async, [&] { return run_cat(app, "cat_disconnect"); });
    ASSERT_TRUE(ends_in_time(disconnect));
    ASSERT_TRUE(ends_in_time(connect));
    auto r = connect.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kRigConnectEnded);
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}

TEST(RigctldConnect, ADisconnectDuringAnUnansweredReadAnswersAtOnce) {
    ScopedXdg xdg;
    RecordingApp app;
    // Answers the probe and the first status like a radio, then reads the
    // next request and never answers it.
    std::atomic<int> requests{0};
    ScriptServer server([&](ScriptServer& s, int fd) {
        while (auto req = s.read_request(fd)) {
            if (++requests > 4) continue;
            if (*req == "f") ScriptServer::send_text(fd, "14074000\n");
            else if (*req == "m") ScriptServer::send_text(fd, "USB\n2400\n");
            else ScriptServer::send_text(fd, "0\n");
        }
    });
    // A long poll interval: the read below is the only one.
    ASSERT_TRUE(run_cat(app, "cat_connect", cfg_for_port(server.port(), 30)));
    auto read = std::async(std::launch::async, [&] { return app.cat().query_status(); });
    ASSERT_TRUE(eventually([&] { return requests.load() == 5; }));

    EXPECT_LT(timed_disconnect(app), kWellWithinItsOwnLimit);
    ASSERT_TRUE(ends_in_time(read));
    EXPECT_EQ(read.get().error(), "rigctld: the connection was ended");
}

TEST(RigctldConnect, RacingConnectsLeaveOneConnectionOpen) {
    ScopedXdg xdg;
    ScriptServer server(serve_like_rigctld);
    RecordingApp app;
    constexpr int kN = 6;
    std::barrier start(kN);
    std::vector<std::thread> ts;
    for (int i = 0; i < kN; ++i)
        ts.emplace_back([&] {
            start.arrive_and_wait();
            EXPECT_TRUE(run_cat(app, "cat_connect", cfg_for_port(server.port(), 0.15)));
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(server.accepted(), kN);
    EXPECT_TRUE(eventually([&] { return server.open_connections() == 1; })) << server.open_connections();

    ASSERT_TRUE(run_cat(app, "cat_disconnect"));
    EXPECT_TRUE(eventually([&] { return server.open_connections() == 0; })) << server.open_connections();
}

// Answers one request as serve_like_rigctld does.
void answer_like_rigctld(int fd, const std::string& req) {
    if (req == "f") ScriptServer::send_text(fd, "14074000\n");
    else if (req == "m") ScriptServer::send_text(fd, "USB\n2400\n");
    else ScriptServer::send_text(fd, "0\n");
}

// When each connection of a scripted server began and ended, by its number
// (0 for the first).
class Timeline {
public:
    using Clock = std::chrono::steady_clock;
    int begin() {
        std::lock_guard lk(mu_);
        began_.push_back(Clock::now());
        ended_.emplace_back();
        return static_cast<int>(began_.size()) - 1;
    }
    void end(int n) {
        std::lock_guard lk(mu_);
        ended_[n] = Clock::now();
    }
    // From the end of connection `n` to the beginning of the next.
    std::chrono::milliseconds gap(int n) {
        std::lock_guard lk(mu_);
        if (n + 1 >= static_cast<int>(began_.size()) || ended_[n] == Clock::time_point{}) {
            ADD_FAILURE() << "connection " << n << " has not ended or no connection followed it";
            return std::chrono::milliseconds::max();
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(began_[n + 1] - ended_[n]);
    }

private:
    std::mutex mu_;
    std::vector<Clock::time_point> began_, ended_;
};

TEST(RigctldConnect, APeerThatAnswersLateIsTriedAgainAtThePollInterval) {
    ScopedXdg xdg;
    // The first connection answers the probe and the first status and then
    // falls silent; the second takes the probe and stays silent; the third
    // answers like a radio. Each silent one waits until the client gives up.
    Timeline tl;
    ScriptServer server([&](ScriptServer& s, int fd) {
        const int n = tl.begin();
        if (n >= 2) return serve_like_rigctld(s, fd);
        for (int requests = 1; auto req = s.read_request(fd); ++requests) {
            if (n == 1 || requests > 4) break;
            answer_like_rigctld(fd, *req);
        }
        EXPECT_TRUE(s.wait_closed(fd));
        tl.end(n);
    });
    RecordingApp app;
    ASSERT_TRUE(run_cat(app, "cat_connect", cfg_for_port(server.port(), 0.15)));
    auto lost = app.wait_status([](const Json& j) { return j["connected"] == true && j["online"] == false; });
    ASSERT_TRUE(lost);
    EXPECT_EQ((*lost)["detail"],
              "lost rigctld at 127.0.0.1:" + std::to_string(server.port()) + ": connection timed out; trying again");
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["online"] == true; }, app.statuses().size(), 20s));
    EXPECT_EQ(server.accepted(), 3);
    // A server that takes the connection is there: after each time-out the
    // next attempt follows at the poll interval, not after a growing pause.
    for (int n : {0, 1}) EXPECT_LT(tl.gap(n), 1500ms) << n;
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
}

TEST(RigctldConnect, APeerThatHangsUpIsTriedAgainAtMostFiveSecondsApart) {
    ScopedXdg xdg;
    // The first connection answers the probe and the first status and hangs
    // up; the next three hang up at once, like a server going away; the
    // fifth answers like a radio.
    Timeline tl;
    ScriptServer server([&](ScriptServer& s, int fd) {
        const int n = tl.begin();
        if (n >= 4) return serve_like_rigctld(s, fd);
        for (int requests = 0; n == 0 && requests < 4; ++requests) {
            auto req = s.read_request(fd);
            if (!req) break;
            answer_like_rigctld(fd, *req);
        }
        tl.end(n);
        ::shutdown(fd, SHUT_RDWR);
    });
    RecordingApp app;
    ASSERT_TRUE(run_cat(app, "cat_connect", cfg_for_port(server.port(), 0.15)));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["connected"] == true && j["online"] == false; }));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["online"] == true; }, app.statuses().size(), 30s));
    EXPECT_EQ(server.accepted(), 5);
    // The pauses grow, 1, 2, 4 s, and then stay at 5 s.
    EXPECT_GE(tl.gap(2), 3500ms);
    EXPECT_LT(tl.gap(3), 7500ms);  // a growing pause would be 8 s here
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
}

// ---------------------------------------------------------------- real rigctld

TEST(RigctldReal, ConnectTuneChangeModeAndDisconnect) {
    ScopedXdg xdg;
    Rigctld server;
    ASSERT_TRUE(server.started()) << "rigctld (libhamlib-utils) did not start";
    RecordingApp app;

    auto first = run_cat(app, "cat_connect", server.cfg(0.15));
    ASSERT_TRUE(first) << first.error();
    const std::string name = "rigctld 127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(first->dump(), R"({"connected":true,"online":true,"freq_hz":145000000,"mode":"FM","tx":false,"name":")" +
                                 name + R"(","detail":""})");
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), first->dump());
    ASSERT_EQ(app.statuses().size(), 1u);  // only the disconnect's default status so far

    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":14074000})")->is_null());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 14074000; }));
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})")->is_null());
    auto usb = app.wait_status([](const Json& j) { return j["mode"] == "USB"; });
    ASSERT_TRUE(usb);
    EXPECT_EQ((*usb)["freq_hz"], 14074000);
    EXPECT_EQ((*usb)["name"], name);

    EXPECT_EQ(run_cat(app, "cat_set_mode", R"({"mode":"usb"})").error(), "unknown mode usb");
    // Without "-P RIG" the dummy radio refuses keying and cannot report it.
    EXPECT_EQ(app.cat().set_ptt(true).error(), "rigctld rejected 'T 1' (RPRT -1)");
    auto now = app.cat().query_status();
    ASSERT_TRUE(now) << now.error();
    EXPECT_FALSE(now->tx);

    ASSERT_TRUE(run_cat(app, "cat_disconnect")->is_null());
    EXPECT_EQ(app.statuses().back().dump(), default_status_text());
    // The link to the radio is closed when the disconnect answers.
    EXPECT_EQ(client_connections(server.port()), 0);
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}

TEST(RigctldReal, PttKeyedAndReleasedByTheQuitPath) {
    ScopedXdg xdg;
    Rigctld server(/*ptt_by_rig=*/true);
    ASSERT_TRUE(server.started());
    RecordingApp app;
    {
        auto c = run_cat(app, "cat_connect", server.cfg(0.15));
        ASSERT_TRUE(c) << c.error();
    }
    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["tx"] == true; }));
    release_ptt_for_quit(app);
    auto now = app.cat().query_status();
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->tx);
}

TEST(RigctldReal, ServerKilledMidPollIsConnectedAgainOnceItReturns) {
    ScopedXdg xdg;
    auto server = std::make_unique<Rigctld>();
    ASSERT_TRUE(server->started());
    const std::uint16_t port = server->port();
    RecordingApp app;
    {
        // The connect answers with the first status; the poll sends only changes.
        auto c = run_cat(app, "cat_connect", server->cfg(0.15));
        ASSERT_TRUE(c) << c.error();
        ASSERT_EQ((*c)["online"], true);
    }
    server->kill();
    server.reset();
    const std::string at = "lost rigctld at 127.0.0.1:" + std::to_string(port) + ": ";
    auto off = app.wait_status([](const Json& j) { return j["connected"] == true && j["online"] == false; });
    ASSERT_TRUE(off);
    EXPECT_EQ(off->dump(), Json({{"connected", true}, {"online", false}, {"freq_hz", 0}, {"mode", ""}, {"tx", false}, {"name", ""},
                                 {"detail", at + "the server closed the connection; trying again"}})
                               .dump());
    EXPECT_EQ(run_cat(app, "cat_set_freq", R"({"hz":7000000})").error(), at + "the server closed the connection; trying again");
    ASSERT_TRUE(app.wait_status([&](const Json& j) { return j["detail"] == at + "connection refused; trying again"; }));
    EXPECT_TRUE(app.cat().status().connected);

    Rigctld again(false, port);
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["online"] == true; }, app.statuses().size(), 20s));
    EXPECT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7000000})"));
    EXPECT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 7000000; }));
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
}

TEST(RigctldReal, ManyConnectsInARowAllSucceed) {
    ScopedXdg xdg;
    Rigctld server;
    ASSERT_TRUE(server.started());
    RecordingApp app;
    // Each connect closes the link of the one before, as saving the Radio
    // settings again and again does; rigctld may still be closing that one
    // when it accepts the new connection, and then drops the new one (here
    // about one connect in a hundred, before the connect asked again).
    for (int i = 0; i < 200; ++i) {
        auto c = run_cat(app, "cat_connect", server.cfg(30));
        ASSERT_TRUE(c) << "connect " << i << ": " << c.error();
    }
    ASSERT_TRUE(run_cat(app, "cat_disconnect"));
    EXPECT_EQ(client_connections(server.port()), 0);
}

TEST(RigctldReal, ConnectAndDisconnectRacing) {
    ScopedXdg xdg;
    Rigctld server;
    ASSERT_TRUE(server.started());
    RecordingApp app;
    constexpr int kN = 8;
    std::barrier start(kN);
    std::vector<std::thread> ts;
    for (int i = 0; i < kN; ++i)
        ts.emplace_back([&, i] {
            start.arrive_and_wait();
            if (i % 2) EXPECT_TRUE(run_cat(app, "cat_disconnect"));
            else {
                // A disconnect may end a connect under way: while it waits
                // for rigctld, or once it has the radio. rigctld's own resets
                // of a new connection are no failure; one just after the
                // probe's answer leaves the first status read without an
                // answer, and the connect answers the default status.
                auto c = run_cat(app, "cat_connect", server.cfg(0.15));
                if (!c)
                    EXPECT_TRUE(c.error() == "rigctld: the connection was ended" || c.error() == kRigConnectEnded)
                        << c.error();
                else EXPECT_TRUE((*c)["online"].get<bool>() || c->dump() == default_status_text()) << c->dump();
            }
        });
    for (auto& t : ts) t.join();
    ASSERT_TRUE(run_cat(app, "cat_disconnect"));

    // No back end is left: the last status is the default one and no link
    // to the radio stays open.
    EXPECT_EQ(app.statuses().back().dump(), default_status_text());
    EXPECT_EQ(client_connections(server.port()), 0);

    // And the radio connects normally afterwards (a link rigctld drops just
    // after the probe is taken back by the poll thread).
    auto again = run_cat(app, "cat_connect", server.cfg(0.15));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(eventually([&] {
        auto s = run_cat(app, "cat_status");
        return s && (*s)["online"].get<bool>();
    }));
    ASSERT_TRUE(run_cat(app, "cat_disconnect"));
}
