// The serial back end against Hamlib's radio simulators, each joined to the
// program through a socat pty pair, connected with the cat_connect command.
// Where a simulator answers wrongly (tests/peers/RECIPES.md lists how), the
// test checks the bytes the program sent in socat's trace instead of reading
// the change back, and says so.
#include "cat/cat_test_support.h"
#include "cat/backends/serial_test_support.h"
#include "scripted_line.h"

using namespace zr;
using namespace zr::test;

namespace {

// A connection that polls rarely, so that every exchange below is the test's.
std::string serial_cfg(const std::string& kind, const std::string& port, const std::string& civ_address = "") {
    Json c = {{"kind", kind}, {"serial_port", port}, {"baud", 38400}, {"civ_address", civ_address}, {"poll_s", 30}};
    return Json{{"cfg", c}}.dump();
}

RigStatus now(RecordingApp& app) {
    auto s = app.cat().query_status();
    EXPECT_TRUE(s) << s.error();
    return s.value_or(RigStatus{});
}

void tune_and_read_back(RecordingApp& app, std::uint64_t hz) {
    auto r = run_cat(app, "cat_set_freq", R"({"hz":)" + std::to_string(hz) + "}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(now(app).freq_hz, hz);
}

}  // namespace

TEST(SerialSimulators, KenwoodTs590) {
    SimPair sim("simts590");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", serial_cfg("kenwood", sim.port()));
    ASSERT_TRUE(first) << first.error();
    // The simulator's IF reply always carries mode digit 3 (CW).
    EXPECT_EQ(first->dump(), Json({{"connected", true}, {"online", true}, {"freq_hz", 14074000}, {"mode", "CW"},
                                   {"tx", false}, {"name", "Kenwood CAT on " + sim.port()}, {"detail", ""}})
                                 .dump());

    tune_and_read_back(app, 7030000);
    tune_and_read_back(app, 14074000);
    EXPECT_TRUE(sim.wait_sent("FA00007030000;"));

    // IF does not show the mode, so the mode change is checked on the wire
    // and then with rigctl, which reads MD; from the same simulator.
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})"));
    EXPECT_TRUE(sim.wait_sent("MD2;DA0;"));
    // The simulator cannot report PTT (IF byte 28 is always 0): the keying
    // words on the wire are what can be checked.
    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.cat().set_ptt(false));
    EXPECT_TRUE(sim.wait_sent("TX;RX;"));

    ASSERT_TRUE(run_cat(app, "cat_disconnect"));
    EXPECT_EQ(sim.rigctl(2031, "m").substr(0, 4), "USB\n");
}

TEST(SerialSimulators, ElecraftK3) {
    SimPair sim("simelecraft");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", serial_cfg("elecraft", sim.port()));
    ASSERT_TRUE(first) << first.error();
    // Its IF reply always reads 7.23 MHz LSB; only the transmit flag follows.
    EXPECT_EQ((*first)["freq_hz"], 7230000);
    EXPECT_EQ((*first)["mode"], "LSB");
    EXPECT_EQ((*first)["tx"], false);
    EXPECT_EQ((*first)["name"], "Elecraft CAT on " + sim.port());

    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":14074000})"));
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})"));
    ASSERT_TRUE(app.cat().set_ptt(true));
    EXPECT_TRUE(now(app).tx);
    ASSERT_TRUE(app.cat().set_ptt(false));
    EXPECT_FALSE(now(app).tx);
    EXPECT_TRUE(sim.wait_sent("IF;FA00014074000;MD2;TX;IF;RX;IF;"));
}

TEST(SerialSimulators, YaesuFt991) {
    SimPair sim("simft991");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", serial_cfg("yaesu", sim.port()));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["freq_hz"], 14074000);
    EXPECT_EQ((*first)["mode"], "DATA-U");
    EXPECT_EQ((*first)["tx"], false);
    EXPECT_EQ((*first)["name"], "Yaesu CAT on " + sim.port());

    tune_and_read_back(app, 7030000);
    tune_and_read_back(app, 14074000);
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})"));
    EXPECT_EQ(now(app).mode, "USB");
    // TX; went unanswered at the probe, so the poll stopped asking.
    EXPECT_TRUE(sim.wait_sent("FA007030000;"));
    EXPECT_EQ(sim.sent().find("TX;"), sim.sent().rfind("TX;"));
}

TEST(SerialSimulators, IcomIc7300) {
    SimPair sim("simic7300");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", serial_cfg("icom", sim.port(), "94"));
    ASSERT_TRUE(first) << first.error();
    // The simulator does not answer 1A 06, so data mode is not read: USB.
    EXPECT_EQ((*first)["freq_hz"], 14074000);
    EXPECT_EQ((*first)["mode"], "USB");
    EXPECT_EQ((*first)["tx"], false);
    EXPECT_EQ((*first)["name"], "Icom CI-V (address 94) on " + sim.port());

    tune_and_read_back(app, 7030000);
    tune_and_read_back(app, 14074000);
    EXPECT_TRUE(sim.wait_sent(vx::test::bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x07, 0x00, 0xFD})));

    // Command 06 is acknowledged, but the simulator stores the filter byte
    // (01) as the mode, so the mode reads back USB; the frame is checked.
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"CW"})"));
    EXPECT_TRUE(sim.wait_sent(vx::test::bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x03, 0x01, 0xFD})));
    EXPECT_EQ(now(app).mode, "USB");

    ASSERT_TRUE(app.cat().set_ptt(true));
    EXPECT_TRUE(now(app).tx);
    ASSERT_TRUE(app.cat().set_ptt(false));
    EXPECT_FALSE(now(app).tx);
}

TEST(SerialSimulators, YaesuFt817FiveByteFrames) {
    SimPair sim("simft817");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", serial_cfg("yaesu_legacy", sim.port()));
    ASSERT_TRUE(first) << first.error();
    // Its 03 answer is fixed: 14.074 MHz, mode byte 03.
    EXPECT_EQ((*first)["freq_hz"], 14074000);
    EXPECT_EQ((*first)["mode"], "CW-R");
    EXPECT_EQ((*first)["name"], "Yaesu CAT (FT-817/857/897) on " + sim.port());

    // The simulator ignores 01, answers neither F7 nor the keying, and never
    // reports a mode it was given: only the frames on the wire can be checked.
    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7030000})"));
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"USB"})"));
    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.cat().set_ptt(false));
    const std::string want = vx::test::bytes({0x00, 0x00, 0x00, 0x00, 0x03,    // probe: frequency and mode
                                      0x00, 0x00, 0x00, 0x00, 0xF7,    // probe: transmit state
                                      0x00, 0x00, 0x00, 0x00, 0x03,    // the first status
                                      0x00, 0x70, 0x30, 0x00, 0x01,    // 7.03 MHz
                                      0x01, 0x00, 0x00, 0x00, 0x07,    // USB
                                      0x00, 0x00, 0x00, 0x00, 0x08,    // transmit
                                      0x00, 0x00, 0x00, 0x00, 0x88});  // receive
    EXPECT_TRUE(sim.wait_sent(want)) << hex_of(sim.sent());
    EXPECT_EQ(sim.sent(), want);
}

TEST(SerialSimulators, ASecondOpenOfTheSamePortFails) {
    SimPair sim("simts590");
    ASSERT_TRUE(sim.ready());
    RecordingApp app;
    ASSERT_TRUE(run_cat(app, "cat_connect", serial_cfg("kenwood", sim.port())));

    RecordingApp other;
    auto second = run_cat(other, "cat_connect", serial_cfg("kenwood", sim.port()));
    ASSERT_FALSE(second);
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    EXPECT_EQ(second.error(), "cannot open " + sim.port() + ": the port is in use by " + self + " (process " +
                                  std::to_string(::getpid()) + ")");
    // The first connection is untouched.
    EXPECT_EQ(now(app).freq_hz, 14074000u);
}
