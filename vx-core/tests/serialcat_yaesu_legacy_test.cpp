// The FT-817/857/897 five-byte frames: encoders and readers as tables, and
// the dialect's exchanges against a scripted radio.
#include "serialcat_test_support.h"
#include "vx/serialcat/yaesu_legacy.h"

using namespace vx;
using namespace vx::test;

// legacy_freq_bcd sends the frequency in tens of hertz as eight BCD digits, two per byte, highest
// first: 14074000 Hz is 1407400 tens, written 01 40 74 00. The units digit is dropped, so 14074009
// encodes the same, and 999999999 is the largest value that fits.
TEST(SerialCatBinary, FiveByteFramesEncodeAndRead) {
    struct {
        std::uint64_t hz;
        const char* want;
    } const sends[] = {
        {14074000, "01 40 74 00"},
        {145500000, "14 55 00 00"},
        {14074009, "01 40 74 00"},  // the 1 Hz digit is not sent
        {7030000, "00 70 30 00"},
        {999999999, "99 99 99 99"},
        {1000000000, "cannot tune to 1000000000 Hz: the radio's commands can set at most 999999999 Hz"},
    };
    for (const auto& s : sends) {
        auto got = legacy_freq_bcd(s.hz);
        EXPECT_EQ(got ? hex(*got) : got.error(), s.want) << s.hz;
    }

    // Reading back refuses any nibble above 9, as in 0x1A or 0xF0, with kSerialGarbled; a want of
    // 0 marks these rows.
    struct {
        std::string in;
        std::uint64_t want;  // 0: garbled
    } const reads[] = {
        {bytes({0x01, 0x40, 0x74, 0x00}), 14074000},
        {bytes({0x14, 0x55, 0x00, 0x00}), 145500000},
        {bytes({0x1A, 0x40, 0x74, 0x00}), 0},
        {bytes({0x01, 0x40, 0x74, 0xF0}), 0},
    };
    for (const auto& r : reads) {
        auto got = legacy_freq_hz(span_of(r.in));
        if (r.want) EXPECT_EQ(got.value_or(0), r.want) << hex(r.in);
        else EXPECT_EQ(got ? "" : got.error(), kSerialGarbled) << hex(r.in);
    }

    // Both 0x06 and 0x08 read as FM; bytes with no entry give ?.
    const std::pair<int, const char*> modes[] = {{0x00, "LSB"}, {0x01, "USB"},    {0x02, "CW"}, {0x03, "CW-R"},
                                                 {0x04, "AM"},  {0x06, "FM"},     {0x08, "FM"}, {0x0A, "DATA-U"},
                                                 {0x0C, "PKT"}, {0x05, "?"},      {0xFF, "?"}};
    for (auto [b, want] : modes) EXPECT_EQ(legacy_mode_name(static_cast<std::uint8_t>(b)), want) << b;
}

// read is answered with four frequency bytes and a mode byte, tx with one byte: 0x00 reads as
// transmitting, 0x80 as receive. Once tx goes unanswered the poll still succeeds as receive,
// tx_query() turns false and later polls write only read.
TEST(SerialCatExchange, FiveByteDialect) {
    const std::string read = bytes({0, 0, 0, 0, 0x03}), tx = bytes({0, 0, 0, 0, 0xF7});
    {
        Radio r(kYaesuLegacy);
        r.answer(read, bytes({0x01, 0x40, 0x74, 0x00, 0x01}));
        r.answer(tx, bytes({0x00}));
        EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, true}));
        r.answer(tx, bytes({0x80}));
        EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
        r.script->answers.erase(tx);
        EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
        EXPECT_FALSE(r.session.tx_query());
        r.script->writes.clear();
        r.session.serial_poll();
        EXPECT_EQ(r.script->writes, std::vector<std::string>{read});

        // 0x4C holds a nibble above 9, so the whole poll fails as garbled.
        r.answer(read, bytes({0x01, 0x4C, 0x74, 0x00, 0x01}));
        EXPECT_EQ(r.session.serial_poll().error(), kSerialGarbled);
    }
    {
        // A tune writes the four BCD bytes then 0x01; a mode writes its mode byte then 0x07, with
        // FM as 0x08 and data mode as 0x0A. Each write is followed by a 60 ms pause, and the
        // refused tune writes and pauses nothing.
        Radio r(kYaesuLegacy);
        EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), "");
        EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
        EXPECT_EQ(r.err(r.session.serial_set_mode("FM")), "");
        EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
        EXPECT_EQ(r.err(r.session.serial_set_freq(1000000000)),
                  "cannot tune to 1000000000 Hz: the radio's commands can set at most 999999999 Hz");
        std::vector<std::string> sent;
        for (auto& w : r.script->writes) sent.push_back(hex(w));
        EXPECT_EQ(sent, (std::vector<std::string>{"01 40 74 00 01", "01 00 00 00 07", "08 00 00 00 07",
                                                  "0A 00 00 00 07"}));
        EXPECT_EQ(r.script->pauses_ms, (std::vector<int>{60, 60, 60, 60}));
    }
    {
        // Keying: the radio's answer byte does not matter, not even its absence...
        Radio r(kYaesuLegacy);
        EXPECT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_EQ(hex(r.script->writes.at(0)) + " / " + hex(r.script->writes.at(1)), "00 00 00 00 08 / 00 00 00 00 88");
        // ...but a command that could not be written has keyed nothing.
        r.script->write_error = LineError{LineError::Kind::Other, "Input/output error"};
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "serial port: Input/output error");
    }
}
