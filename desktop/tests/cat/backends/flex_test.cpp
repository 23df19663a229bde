// The FlexRadio back end: connecting, numbered commands and their replies,
// the link going away, and the round trips of tuning, mode and keying
// against scripted SmartSDR servers; then the real protocol against the
// SmartSDR simulator built from tests/peers.
#include <cstring>
#include <future>

#include "cat/backends/flex.h"
#include "cat/cat_test_support.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;

namespace {

constexpr const char* kNoAnswer =
    "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.";

// A scripted SmartSDR server: it sends `greeting`, then hands each command
// to `answer`, which gives what to send back ({n} stands for the command's
// number); it records every line the client sent.
class FakeFlex {
public:
    using Answer = std::function<std::string(const std::string& command)>;

    FakeFlex(std::string greeting, Answer answer)
        : log_(std::make_shared<Log>()),
          server_([log = log_, greeting = std::move(greeting), answer = std::move(answer)](ScriptServer& s, int fd) {
              ScriptServer::send_text(fd, greeting);
              while (auto line = s.read_request(fd)) {
                  {
                      std::lock_guard lk(log->mu);
                      log->lines.push_back(*line);
                  }
                  auto bar = line->find('|');
                  if (line->front() != 'C' || bar == std::string::npos) continue;
                  std::string n = line->substr(1, bar - 1);
                  std::string out = answer(line->substr(bar + 1));
                  for (auto at = out.find("{n}"); at != std::string::npos; at = out.find("{n}"))
                      out.replace(at, 3, n);
                  if (out == "CLOSE") {
                      ::shutdown(fd, SHUT_RDWR);
                      return;
                  }
                  ScriptServer::send_text(fd, out);
              }
          }) {}

    std::uint16_t port() const { return server_.port(); }
    ScriptServer& server() { return server_; }
    std::vector<std::string> lines() {
        std::lock_guard lk(log_->mu);
        return log_->lines;
    }

private:
    struct Log {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Log> log_;
    ScriptServer server_;
};

// Accepts every command.
std::string accept_all(const std::string&) { return "R{n}|0|\n"; }

const std::string kPartGreeting = "V3.4.35.2\nH2A4F81C3\n";

std::unique_ptr<FlexClient> connect_to(FakeFlex& fake) {
    auto c = FlexClient::connect("127.0.0.1", fake.port());
    EXPECT_TRUE(c) << c.error();
    return c ? std::move(*c) : nullptr;
}

std::string err_of(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

// Connects slice A on `port`, installs it with a fast poll and answers the
// first status (or the failure).
std::string install_flex(App& app, std::uint16_t port, bool dax) {
    auto rig = open_flex("127.0.0.1", port, 0, dax);
    if (!rig) return rig.error();
    auto first = app.cat().install(app, std::move(*rig), std::chrono::milliseconds(150));
    return first ? rig_status_json(*first).dump() : first.error();
}

// What the simulator's slice status (and its greeting) give.
const std::string kSimflexFirst =
    R"({"connected":true,"online":true,"freq_hz":10137000,"mode":"DATA-U","tx":false,)"
    R"j("name":"FlexRadio (SmartSDR 1.4.0.0)","detail":""})j";

// A radio that does what it is told and says so in status lines, as a
// SmartSDR radio does; its greeting is the one the simulator sends.
class StatefulFlex {
public:
    StatefulFlex()
        : fake_(greeting(), [this](const std::string& cmd) { return answer(cmd); }) {}
    std::uint16_t port() const { return fake_.port(); }
    FakeFlex& fake() { return fake_; }

private:
    static std::string greeting() {
        auto g = zr_test::fixture("flex/simflex-greeting.bin");
        EXPECT_FALSE(g.empty()) << "missing fixture flex/simflex-greeting.bin";
        return g;
    }
    std::string slice_line(const std::string& fields) { return "S67319A86|slice 0 " + fields + "\n"; }
    std::string answer(const std::string& cmd) {
        if (cmd == "sub slice all") return slice_line("in_use=1 RF_frequency=10.137000 mode=DIGU tx=1") + "R{n}|0|\n";
        if (cmd.starts_with("slice tune 0 ")) return slice_line("RF_frequency=" + cmd.substr(13)) + "R{n}|0|\n";
        if (cmd.starts_with("slice set 0 mode=")) return slice_line("mode=" + cmd.substr(17)) + "R{n}|0|\n";
        if (cmd == "xmit 1") return "S67319A86|interlock state=TRANSMITTING tx_client_handle=0x67319A86\nR{n}|0|\n";
        if (cmd == "xmit 0") return "S67319A86|interlock state=UNKEY_REQUESTED\nS67319A86|interlock state=READY\nR{n}|0|\n";
        if (cmd == "sub tx all" || cmd.ends_with("dax=1")) return "R{n}|0|\n";
        return "R{n}|50000015|Unknown command\n";
    }
    FakeFlex fake_;
};

}  // namespace

TEST(FlexClient, ConnectReadsTheRadioAndSubscribes) {
    FakeFlex fake(kPartGreeting, [](const std::string& cmd) {
        if (cmd == "sub slice all") return std::string("S2A4F81C3|slice 0 in_use=1 RF_frequency=14.074000 mode=DIGU\nR{n}|0|\n");
        return std::string("R{n}|0|\n");
    });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    auto s = c->status();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(rig_status_json(*s).dump(),
              R"({"connected":true,"online":true,"freq_hz":14074000,"mode":"DATA-U","tx":false,)"
              R"j("name":"FlexRadio (SmartSDR 3.4.35.2)","detail":""})j");
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"C1|sub slice all", "C2|sub tx all"}));

    // Another slice than the one open.
    c->set_slice(1);
    EXPECT_EQ(c->status()->detail, "slice B is not open in SmartSDR");
    EXPECT_FALSE(c->status()->online);
}

TEST(FlexClient, CommandsAndTheirReplies) {
    struct Case {
        std::function<std::expected<void, std::string>(FlexClient&)> op;
        const char* reply;  // to the command under test
        const char* sent;   // the line the radio saw; empty for none
        const char* error;  // empty for success
    };
    const Case cases[] = {
        {[](FlexClient& c) { return c.set_freq(14074000); }, "R{n}|0|\n", "C3|slice tune 2 14.074000", ""},
        {[](FlexClient& c) { return c.set_freq(7030500); }, "R{n}|00000000|ok\n", "C3|slice tune 2 7.030500", ""},
        {[](FlexClient& c) { return c.set_mode("CW"); }, "R{n}|50000015|Unknown command\n", "C3|slice set 2 mode=CW",
         "the FlexRadio refused 'slice set 2 mode=CW': Unknown command"},
        {[](FlexClient& c) { return c.set_ptt(true); }, "R{n}|5000002D|\n", "C3|xmit 1",
         "the FlexRadio refused 'xmit 1' (code 5000002D)"},
        {[](FlexClient& c) { return c.set_data_mode(); }, "R{n}|OK|\n", "C3|slice set 2 mode=DIGU",
         "the FlexRadio refused 'slice set 2 mode=DIGU' (unreadable code 'OK')"},
        // A reply to another number first, then the awaited one.
        {[](FlexClient& c) { return c.set_ptt(false); }, "R77|5000002D|\nRx|1|\nR{n}|0|\n", "C3|xmit 0", ""},
        {[](FlexClient& c) { return c.set_mode("DATA-U"); }, "", "", "unknown mode DATA-U"},
        {[](FlexClient& c) { return c.set_mode("usb"); }, "", "", "unknown mode usb"},
    };
    for (const auto& c : cases) {
        std::string reply = c.reply;
        FakeFlex fake(kPartGreeting, [&](const std::string& cmd) {
            return cmd.starts_with("sub ") ? std::string("R{n}|0|\n") : reply;
        });
        auto client = connect_to(fake);
        ASSERT_TRUE(client);
        client->set_slice(2);
        EXPECT_EQ(err_of(c.op(*client)), c.error) << c.sent;
        auto lines = fake.lines();
        if (*c.sent) {
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines.back(), c.sent);
        } else {
            EXPECT_EQ(lines.size(), 2u);
        }
    }
}

TEST(FlexClient, ACommandWithoutReplyTimesOutAndItsLateReplyIsDropped) {
    FakeFlex fake(kPartGreeting, [](const std::string& cmd) {
        if (cmd == "xmit 1") return std::string();  // never answered in time
        if (cmd == "xmit 0") return std::string("R3|0|\nR{n}|0|\n");  // the late one first
        return std::string("R{n}|0|\n");
    });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    EXPECT_EQ(err_of(c->set_ptt(true)), "the FlexRadio did not answer 'xmit 1'");
    EXPECT_EQ(err_of(c->set_ptt(false)), "");
    EXPECT_EQ(fake.lines().back(), "C4|xmit 0");
}

TEST(FlexClient, TheRadioGoingAway) {
    FakeFlex fake(kPartGreeting, [](const std::string& cmd) {
        if (cmd == "xmit 1") return std::string("CLOSE");
        return std::string("R{n}|0|\n");
    });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->status());
    EXPECT_EQ(c->link_lost(), std::nullopt);
    // The command waiting for its reply learns at once that none will come.
    EXPECT_EQ(err_of(c->set_ptt(true)), "lost the FlexRadio connection");
    EXPECT_EQ(c->status().error(), "lost the FlexRadio connection");
    // The poll thread learns why, to open the link again.
    EXPECT_EQ(c->link_lost(), "the radio closed the connection");
    auto again = err_of(c->set_ptt(false));
    EXPECT_TRUE(again == "lost the FlexRadio connection" || again.starts_with("lost the FlexRadio: ")) << again;
}

TEST(FlexClient, ConnectFailures) {
    ScopedXdg xdg;
    {
        // No handle: a radio that says its version only, and one that hangs up.
        FakeFlex version_only("V3.4.35.2\n", accept_all);
        auto c = FlexClient::connect("127.0.0.1", version_only.port());
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), kNoAnswer);
    }
    {
        ScriptServer hangs_up([](ScriptServer&, int fd) { ::shutdown(fd, SHUT_RDWR); });
        auto c = FlexClient::connect("127.0.0.1", hangs_up.port());
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), kNoAnswer);
    }
    auto refused = free_port();
    auto c = FlexClient::connect(" 127.0.0.1 ", refused);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "cannot reach the FlexRadio at 127.0.0.1:" + std::to_string(refused) +
                             ": Connection refused (os error 111)");

    // The same texts reach the page through cat_connect, and nothing stays.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cfg":{"kind":"flex","flex_host":" \t"}})",
         "Enter the FlexRadio's IP address (see SmartSDR, or your router's device list)."},
        {R"({"cfg":{"kind":"flex","flex_host":" no-such-radio.invalid "}})", "cannot find 'no-such-radio.invalid': "},
    };
    for (auto [cfg, error] : cases) {
        RecordingApp app;
        auto r = run_cat(app, "cat_connect", cfg);
        ASSERT_FALSE(r) << cfg;
        EXPECT_EQ(r.error().substr(0, std::strlen(error)), error);
        EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    }
}

TEST(FlexClient, SliceAboveSevenAndDaxSetUp) {
    {
        FakeFlex fake(kPartGreeting, accept_all);
        auto rig = open_flex("127.0.0.1", fake.port(), 9, true);
        ASSERT_TRUE(rig) << rig.error();
        EXPECT_EQ((*rig)->status()->detail, "slice H is not open in SmartSDR");
        ASSERT_TRUE((*rig)->set_freq(50313000));
        EXPECT_EQ(fake.lines(), (std::vector<std::string>{"C1|sub slice all", "C2|sub tx all", "C3|slice set 7 dax=1",
                                                          "C4|transmit set dax=1", "C5|slice tune 7 50.313000"}));
    }
    {
        // A refused slice DAX skips the transmit DAX and still connects.
        FakeFlex fake(kPartGreeting, [](const std::string& cmd) {
            return cmd.ends_with("dax=1") ? std::string("R{n}|50000016|no DAX\n") : std::string("R{n}|0|\n");
        });
        auto rig = open_flex("127.0.0.1", fake.port(), 0, true);
        ASSERT_TRUE(rig) << rig.error();
        EXPECT_EQ(fake.lines().back(), "C3|slice set 0 dax=1");
    }
    {
        FakeFlex fake(kPartGreeting, accept_all);
        auto rig = open_flex("127.0.0.1", fake.port(), 1, false);
        ASSERT_TRUE(rig) << rig.error();
        EXPECT_EQ(fake.lines().size(), 2u);
    }
}

TEST(FlexRoundTrip, TuneModeAndKeyingSeenByThePoll) {
    ScopedXdg xdg;
    StatefulFlex radio;
    RecordingApp app;
    ASSERT_EQ(install_flex(app, radio.port(), false), kSimflexFirst);
    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":14074000})")->is_null());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 14074000; }));
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})")->is_null());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["mode"] == "USB" && j["freq_hz"] == 14074000; }));
    EXPECT_EQ(run_cat(app, "cat_set_mode", R"({"mode":"DATA-U"})").error(), "unknown mode DATA-U");

    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["tx"] == true; }));
    ASSERT_TRUE(app.cat().set_ptt(false));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["tx"] == false && j["mode"] == "USB"; },
                                app.statuses().size()));
    auto lines = radio.fake().lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C3|slice tune 0 14.074000"), lines.end());

    // Disconnecting ends the reader and closes the connection.
    ASSERT_TRUE(run_cat(app, "cat_disconnect"));
    EXPECT_TRUE(eventually([&] { return radio.fake().server().open_connections() == 0; }));
}

TEST(FlexRoundTrip, ADisconnectDuringAnUnansweredCommandAnswersAtOnce) {
    ScopedXdg xdg;
    RecordingApp app;
    // Subscribes normally; the tuning is never answered.
    FakeFlex radio(kPartGreeting, [](const std::string& cmd) {
        return cmd.starts_with("slice tune ") ? std::string() : std::string("R{n}|0|\n");
    });
    auto stop = std::make_shared<StopFlag>();
    auto rig = open_flex("127.0.0.1", radio.port(), 0, false, stop);
    ASSERT_TRUE(rig) << rig.error();
    ASSERT_TRUE(app.cat().install(app, std::move(*rig), 30s, stop));
    auto tune = std::async(std::launch::async, [&] { return app.cat().set_freq(7074000); });
    ASSERT_TRUE(eventually([&] { return radio.lines().size() == 3; }));
    ASSERT_EQ(radio.lines().back(), "C3|slice tune 0 7.074000");

    EXPECT_LT(timed_disconnect(app), kWellWithinItsOwnLimit);
    ASSERT_EQ(tune.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(tune.get().error(), kRigEnded);
    EXPECT_TRUE(eventually([&] { return radio.server().open_connections() == 0; }));
}

// ---------------------------------------------------------------- the simulator

namespace {

// Hamlib's SmartSDR simulator on a free port, its output in a log.
class Simflex {
public:
    Simflex()
        : port_(free_port()),
          proc_({"stdbuf", "-oL", std::string(ZR_SIM_DIR) + "/simflex", std::to_string(port_)}, dir_.path() / "log") {
        eventually([&] { return started(); });
    }
    ~Simflex() { proc_.stop(SIGTERM); }
    bool started() { return log().find("listening on port " + std::to_string(port_)) != std::string::npos; }
    std::uint16_t port() const { return port_; }
    std::string log() { return zr_test::slurp(dir_.path() / "log"); }

private:
    TempDir dir_;
    std::uint16_t port_;
    Child proc_;
};

}  // namespace

TEST(FlexReal, SimulatorGreetingSliceAndCommands) {
    ScopedXdg xdg;
    Simflex sim;
    ASSERT_TRUE(sim.started()) << "simflex (tests/peers) did not start: " << sim.log();
    RecordingApp app;
    // The greeting has glued and padded lines; the slice status is a
    // real-size one. Its tx=1 marks the slice that would transmit; the radio
    // is keyed only when the interlock says so.
    ASSERT_EQ(install_flex(app, sim.port(), true), kSimflexFirst);
    // Each command is answered by its number (the replies are NUL-padded).
    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":14074000})")->is_null());
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})")->is_null());
    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.cat().set_ptt(false));
    auto now = app.cat().query_status();
    ASSERT_TRUE(now) << now.error();
    EXPECT_TRUE(now->online);
    ASSERT_TRUE(run_cat(app, "cat_disconnect"));

    // The simulator received each command line exactly.
    auto log = sim.log();
    for (const char* want : {"Received: C1|sub slice all", "Received: C2|sub tx all", "Received: C3|slice set 0 dax=1",
                             "Received: C4|transmit set dax=1", "Received: C5|slice tune 0 14.074000",
                             "Received: C6|slice set 0 mode=USB", "Received: C7|xmit 1", "Received: C8|xmit 0"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
}
