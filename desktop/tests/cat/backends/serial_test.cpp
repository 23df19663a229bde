// The serial back end on a real pseudo-terminal, with a radio scripted byte
// for byte on its far side where no simulator covers the exchange: connect
// errors, line settings, answers left over from an earlier exchange, a port
// that goes away, a port held by another program; and the port list.
#include <sys/file.h>

#include <future>

#include "cat/backends/serial.h"
#include "cat/backends/serial_port.h"
#include "cat/backends/serial_test_support.h"
#include "cat/cat_test_support.h"
#include "scripted_line.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;
using vx::test::bytes;

namespace {

// Builds the cat_connect argument with a 30 s poll so the background poll stays out of the way.
// Each key in extra is copied over these, so a test can replace poll_s or add baud, civ_address or
// serial_ptt.
std::string cfg_json(const std::string& kind, const std::string& port, Json extra = Json::object()) {
    Json c = {{"kind", kind}, {"serial_port", port}, {"poll_s", 30}};
    for (auto& [k, v] : extra.items()) c[k] = v;
    return Json{{"cfg", c}}.dump();
}

// A Kenwood IF reply: 14.074 MHz or 7 MHz, USB, receiving.
const std::string kIf14 = "IF00014074000     +000000 0002000000;";
// Differs from kIf14 only in the frequency digits. If this reply were read in place of a fresh
// one, the status would show 7 MHz instead of 14.074 MHz.
const std::string kIf7 = "IF00007000000     +000000 0002000000;";

// Gives an empty string on success and the error text otherwise, so one EXPECT_EQ checks both the
// outcome and the message.
std::string err_of(const Answer& a) { return a ? "" : a.error(); }

}  // namespace

// Each bad setting or unusable port must fail connect with its exact message and leave the status
// at a default RigStatus. A good connect on the same pty afterwards shows that no failed attempt
// kept the port.
TEST(SerialConnect, SettingsAndPortsThatCannotWork) {
    PtyRadio radio;
    ASSERT_FALSE(radio.path().empty());
    struct {
        std::string cfg;
        std::string error;
    } const cases[] = {
        // An empty port wins over a bad CI-V address.
        {cfg_json("icom", "   ", {{"civ_address", "zz"}}), "Choose the radio's serial (COM) port in Settings, Radio."},
        {cfg_json("icom", radio.path(), {{"civ_address", "E0"}}),
         "Enter the radio's CI-V address as two hex digits, for example 94 for an IC-7300."},
        {cfg_json("kenwood", " /nonexistent/ttyX "), "cannot open  /nonexistent/ttyX : No such file or directory (os error 2)"},
        {cfg_json("kenwood", "/dev/null"), "cannot open /dev/null: not a serial port"},
        // Nothing answers: one read time-out.
        {cfg_json("kenwood", radio.path()), "no reply from the radio (check the port, speed and CI-V address)"},
    };
    // Each case gets a fresh RecordingApp, so no case sees a connection left by another.
    for (const auto& c : cases) {
        RecordingApp app;
        EXPECT_EQ(err_of(run_cat(app, "cat_connect", c.cfg)), c.error) << c.cfg;
        EXPECT_EQ(app.cat().status(), RigStatus{});
    }
    // A failed connect lets the port go again.
    radio.answer("IF;", kIf14);
    RecordingApp app;
    // The path is padded with spaces, yet it connects, and the name in the status shows it without
    // them.
    EXPECT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("kenwood", " " + radio.path() + " "))), "");
    EXPECT_EQ(app.cat().status().name, "Kenwood CAT on " + radio.path());
}

// Each case uses a new pty scripted with answers in all four dialects, so whichever probe a kind
// sends gets a reply. The termios left on the pty shows how the speed is bounded: 110 rises to
// B300 and 2000000 falls to B921600. Every kind sets 8 data bits with no parity and no hardware
// flow control, and only yaesu_legacy sets two stop bits.
TEST(SerialConnect, SpeedIsLimitedAndOnlyFiveByteFramesUseTwoStopBits) {
    struct {
        std::string kind;
        std::uint32_t baud;
        speed_t speed;
        bool two_stop_bits;
    } const cases[] = {
        {"kenwood", 110, B300, false},
        {"yaesu_legacy", 2000000, B921600, true},
        {"yaesu", 38400, B38400, false},
        {"icom", 921600, B921600, false},
    };
    for (const auto& c : cases) {
        PtyRadio radio;
        radio.answer("IF;", kIf14);
        radio.answer("FA;", "FA014074000;");
        radio.answer("MD0;", "MD02;");
        radio.answer("TX;", "TX0;");
        radio.answer(bytes({0, 0, 0, 0, 0x03}), bytes({0x01, 0x40, 0x74, 0x00, 0x01}));
        radio.answer(bytes({0, 0, 0, 0, 0xF7}), bytes({0x80}));
        radio.answer(bytes({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}),
                     bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
        radio.answer(bytes({0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}), bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0xFD}));
        radio.answer(bytes({0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x06, 0xFD}),
                     bytes({0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x06, 0x00, 0xFD}));
        radio.answer(bytes({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}),
                     bytes({0xFE, 0xFE, 0xE0, 0x94, 0x1C, 0x00, 0x00, 0xFD}));
        RecordingApp app;
        // civ_address 94 is passed to every kind. Each kind must still connect and read 14074000
        // Hz from its own dialect's answer.
        auto r = run_cat(app, "cat_connect", cfg_json(c.kind, radio.path(), {{"baud", c.baud}, {"civ_address", "94"}}));
        ASSERT_TRUE(r) << c.kind << ": " << r.error();
        EXPECT_EQ((*r)["freq_hz"], 14074000) << c.kind;
        // Read after connect returns, so these are the settings the back end left on the line.
        termios t = radio.line_settings();
        EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.kind;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits) << c.kind;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << c.kind;
        EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u) << c.kind;
    }
}

// The pty keeps answering IF; with 14.074 MHz. The status therefore reads 14.074 MHz only if the
// injected 7 MHz reply is dropped before the poll's request, not taken as its answer.
TEST(SerialPtyRadio, AnAnswerLeftInThePortIsNotTakenForTheNextOne) {
    PtyRadio radio;
    radio.answer("IF;", kIf14);
    RecordingApp app;
    ASSERT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("kenwood", radio.path()))), "");
    // A late answer to an exchange that timed out arrives before the next poll.
    radio.inject(kIf7);
    auto s = app.cat().query_status();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->freq_hz, 14074000u);
}

// The radio answers only the two probes. Keying writes its frame and succeeds without a reply.
// After hang_up the write itself fails, and set_ptt reports the OS error text with its number.
TEST(SerialPtyRadio, AFiveByteKeyingThatCannotBeWrittenFails) {
    PtyRadio radio;
    radio.answer(bytes({0, 0, 0, 0, 0x03}), bytes({0x01, 0x40, 0x74, 0x00, 0x01}));
    radio.answer(bytes({0, 0, 0, 0, 0xF7}), bytes({0x80}));
    RecordingApp app;
    ASSERT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("yaesu_legacy", radio.path()))), "");
    // The radio does not answer the keying: still success.
    EXPECT_TRUE(app.cat().set_ptt(true));
    // Confirms that the keying frame reached the radio before the line is hung up, so the later
    // failure belongs to the unkeying write.
    EXPECT_TRUE(radio.wait_received(bytes({0, 0, 0, 0, 0x08})));

    radio.hang_up();
    auto r = app.cat().set_ptt(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "serial port: Input/output error (os error 5)");
}

TEST(SerialPtyRadio, APortThatFailsIsReleasedAndTriedAgain) {
    PtyRadio radio;
    radio.answer("IF;", kIf14);
    RecordingApp app;
    // A poll every 0.15 s lets the back end notice the dead port soon after hang_up.
    auto c = run_cat(app, "cat_connect", cfg_json("kenwood", radio.path(), {{"poll_s", 0.15}}));
    ASSERT_EQ(err_of(c), "");
    ASSERT_EQ((*c)["online"], true);  // the first status; the poll sends only changes

    radio.hang_up();
    const std::string lost = "lost the serial port " + radio.path() + ": ";
    auto first = app.wait_status([&](const Json& j) { return j["detail"].get<std::string>().starts_with(lost); });
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["detail"], lost + "input/output error; trying again");
    // connected stays true while the port is lost: only the detail carries the reason and the
    // retry.
    EXPECT_EQ((*first)["connected"], true);
    // Closed at once: a command answers with the reason instead of using the port.
    EXPECT_EQ(app.cat().set_freq(7000000).error().substr(0, lost.size()), lost);
    // Then opened again after a pause; this port stays dead, and says why.
    std::size_t after = app.statuses().size();
    auto again = app.wait_status([&](const Json& j) { return j["detail"].get<std::string>().starts_with(lost); }, after);
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)["detail"].get<std::string>().ends_with("; trying again")) << again->dump();
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
}

// babble streams digits that never end in a terminator, so a read stays busy for seconds. The
// received check shows the query's request has gone out before the disconnect. The disconnect must
// return well within its own limit, and the pending read must end with kSerialStopped rather than
// a time-out.
TEST(SerialPtyRadio, ADisconnectDuringAReplyThatNeverEndsAnswersAtOnce) {
    PtyRadio radio;
    radio.answer("IF;", kIf14);
    RecordingApp app;
    ASSERT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("kenwood", radio.path()))), "");
    // Each digit comes within the port's read time-out; the reply never
    // ends, and 256 bytes of it take some 5 s.
    radio.babble();
    auto read = std::async(std::launch::async, [&] { return app.cat().query_status(); });
    ASSERT_TRUE(eventually([&] { return radio.received() == "IF;IF;IF;"; }));

    EXPECT_LT(timed_disconnect(app), kWellWithinItsOwnLimit);
    // The 10 s bound makes a read that never stops fail the test instead of hanging it.
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get().error(), vx::kSerialStopped);
}

// serial_ptt rts or dtr keys by a modem line, which a pseudo-terminal lacks. set_ptt must then
// fail naming the line, and a status read afterwards must still show receive. Each method gets its
// own app on the same scripted radio.
TEST(SerialPtyRadio, KeyingByAModemLineThePortLacks) {
    PtyRadio radio;
    radio.answer("IF;", kIf14);
    for (auto [method, want] : {std::pair{"rts", "RTS: this port has no RTS line (a pseudo-terminal)"},
                                std::pair{"dtr", "DTR: this port has no DTR line (a pseudo-terminal)"}}) {
        RecordingApp app;
        ASSERT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("kenwood", radio.path(), {{"serial_ptt", method}}))), "");
        auto r = app.cat().set_ptt(true);
        EXPECT_EQ(r ? "" : r.error(), want);
        EXPECT_FALSE(app.cat().query_status()->tx);
    }
}

TEST(SerialPtyRadio, APortHeldByAnotherProgramNamesIt) {
    PtyRadio radio;
    TempDir dir;
    // flock with --no-fork holds an exclusive lock on the pty while it runs sleep.
    Child holder({"flock", "--no-fork", "--exclusive", radio.path(), "sleep", "60"}, dir.path() / "flock.out");
    ASSERT_TRUE(holder.started());
    const std::string pid = std::to_string(holder.pid());
    // Waits until /proc/locks lists the holder's pid and its comm reads sleep, so the lock is in
    // place before connect tries the port.
    ASSERT_TRUE(eventually([&] {
        return zr_test::slurp("/proc/locks").find(" " + pid + " ") != std::string::npos &&
               zr_test::slurp("/proc/" + pid + "/comm") == "sleep\n";
    }));

    RecordingApp app;
    EXPECT_EQ(err_of(run_cat(app, "cat_connect", cfg_json("kenwood", radio.path()))),
              "cannot open " + radio.path() + ": the port is in use by sleep (process " + pid + ")");
    // Shows the port is refused before any byte is written to it.
    EXPECT_EQ(radio.received(), "");  // nothing was sent to the other program's radio
}

// For USB ports, manufacturer and product are joined with one space, a missing half is dropped,
// and nothing is trimmed or de-duplicated. Bluetooth ports get a fixed word and other kinds an
// empty string.
TEST(SerialPortList, DescriptionsAndTheCommand) {
    struct {
        PortKind kind;
        const char* manufacturer;
        const char* product;
        const char* want;
    } const cases[] = {
        {PortKind::Usb, "FTDI", "FT232R USB UART", "FTDI FT232R USB UART"},
        {PortKind::Usb, "Silicon Labs", "Silicon Labs CP2102", "Silicon Labs Silicon Labs CP2102"},
        {PortKind::Usb, nullptr, "CP2102", "CP2102"},
        {PortKind::Usb, "FTDI", nullptr, "FTDI"},
        {PortKind::Usb, nullptr, nullptr, ""},
        {PortKind::Usb, " Maker ", "Cable ", " Maker  Cable "},
        {PortKind::Bluetooth, "x", "y", "Bluetooth"},
        {PortKind::Other, "x", "y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_port_desc(c.kind, c.manufacturer, c.product), c.want);

    RecordingApp app;
    auto first = call(app, "list_serial_ports");
    ASSERT_TRUE(first.answered && first.answer) << (first.answer ? "" : first.answer.error());
    ASSERT_TRUE(first.answer->is_array());
    for (const auto& p : *first.answer) {
        // Each entry has exactly two keys, and name comes first.
        ASSERT_EQ(p.size(), 2u) << p.dump();
        EXPECT_EQ(p.begin().key(), "name");
        // Each listed name must be a path that exists in the file system.
        EXPECT_TRUE(std::filesystem::exists(p["name"].get<std::string>())) << p.dump();
    }
    // A second call must give identical JSON, so the list and its order are stable from call to
    // call.
    EXPECT_EQ(call(app, "list_serial_ports").answer->dump(), first.answer->dump());
}
