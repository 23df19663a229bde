// Icom CI-V: frames, BCD frequencies and answers as tables, and the
// dialect's poll and settings against a scripted radio on a shared bus.
#include "serialcat_test_support.h"
#include "vx/serialcat/icom.h"

using namespace vx;
using namespace vx::test;

// Commands are framed as FE FE, the radio's address, E0, the command bytes and FD, so reading the
// frequency from radio 94 takes six bytes.
TEST(SerialCatBinary, CivFramesEncodeAndRead) {
    static constexpr std::uint8_t kRead[] = {0x03};
    EXPECT_EQ(hex(civ_frame(0x94, kRead, {})), "FE FE 94 E0 03 FD");

    // Frequencies go out as ten BCD digits, two per byte, lowest pair first: 14074000 is
    // 0014074000, whose pairs from the low end are 00 40 07 14 00. Anything needing more than ten
    // digits is refused before bytes are built.
    struct {
        std::uint64_t hz;
        const char* want;
    } const sends[] = {
        {14074000, "00 40 07 14 00"},
        {7030000, "00 00 03 07 00"},
        {9999999999, "99 99 99 99 99"},
        {10000000000, "cannot tune to 10000000000 Hz: the radio's commands can set at most 9999999999 Hz"},
    };
    for (const auto& s : sends) {
        auto got = civ_freq_bcd(s.hz);
        EXPECT_EQ(got ? hex(*got) : got.error(), s.want) << s.hz;
    }

    // Reading uses the first five bytes and ignores any after them; fewer than five gives
    // kCivShortFreq, and any nibble above 9, as in 4A or A0, gives kSerialGarbled.
    struct {
        std::string data;
        std::string want;  // the number, or the error
    } const reads[] = {
        {bytes({0x00, 0x40, 0x07, 0x14, 0x00}), "14074000"},
        {bytes({0x00, 0x40, 0x07, 0x14, 0x00, 0x99}), "14074000"},
        {bytes({0x00, 0x40, 0x07, 0x14}), kCivShortFreq},
        {bytes({0x00, 0x4A, 0x07, 0x14, 0x00}), kSerialGarbled},
        {bytes({0x00, 0x40, 0x07, 0x14, 0xA0}), kSerialGarbled},
    };
    for (const auto& r : reads) {
        auto got = civ_freq_hz(span_of(r.data));
        EXPECT_EQ(got ? std::to_string(*got) : got.error(), r.want) << hex(r.data);
    }

    // The data flag changes only LSB and USB, into DATA-L and DATA-U; AM and FM keep their names
    // with it set, and a byte outside the table reads as ?.
    const std::tuple<int, bool, const char*> modes[] = {
        {0x00, false, "LSB"}, {0x00, true, "DATA-L"}, {0x01, false, "USB"},   {0x01, true, "DATA-U"},
        {0x02, true, "AM"},   {0x03, false, "CW"},    {0x04, false, "RTTY"},  {0x05, true, "FM"},
        {0x06, false, "WFM"}, {0x07, false, "CW-R"},  {0x08, false, "RTTY-R"}, {0x17, false, "DV"},
        {0x09, false, "?"},   {0x09, true, "?"},
    };
    for (auto [b, data, want] : modes) EXPECT_EQ(civ_mode_name(static_cast<std::uint8_t>(b), data), want) << b;

    using K = CivAnswer::Kind;
    // An answer counts only if it is framed, goes from E0 to 94 and carries the command asked for.
    // Echoes, other radios, broadcasts, other commands and unframed bytes are Other; FB and FA are
    // Ack and Refused; Data keeps the bytes after the command, possibly none.
    struct {
        std::string frame;
        K kind;
        const char* data;
    } const answers[] = {
        {civ({0x94, 0xE0, 0x03}), K::Other, ""},  // our own command, echoed
        {civ({0xE0, 0x94, 0xFB}), K::Ack, ""},
        {civ({0xE0, 0x94, 0xFA}), K::Refused, ""},
        {civ({0xE0, 0x98, 0xFB}), K::Other, ""},  // another radio
        {civ({0x00, 0x94, 0x03, 0x00}), K::Other, ""},  // a broadcast
        {civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), K::Data, "00 40 07 14 00"},
        {civ({0xE0, 0x94, 0x03}), K::Data, ""},
        {civ({0xE0, 0x94, 0x04, 0x01, 0x02}), K::Other, ""},  // answers another command
        {bytes({0xE0, 0x94, 0xFD}), K::Other, ""},
        {bytes({0xFE, 0xE0, 0xFE, 0x94, 0x03, 0x01, 0xFD}), K::Data, "01"},  // every FE is dropped
    };
    for (const auto& a : answers) {
        auto got = civ_answer(span_of(a.frame), 0x94, kRead);
        EXPECT_EQ(got.kind, a.kind) << hex(a.frame);
        EXPECT_EQ(hex(got.data), a.data) << hex(a.frame);
    }
    // A refused CAT PTT gets a suggestion to key by a modem line appended.
    EXPECT_EQ(ptt_hint("the radio refused the command"),
              "the radio refused the command; try RTS or DTR for PTT instead");
}

TEST(SerialCatExchange, CivPollDiscardsEchoesAndSwitchesOffUnansweredQueries) {
    Radio r(kIcom);
    const std::string read_freq = civ({0x94, 0xE0, 0x03});
    // The radio echoes every command before it answers.
    r.answer(read_freq, read_freq + civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    r.answer(civ({0x94, 0xE0, 0x04}), civ({0x94, 0xE0, 0x04}) + civ({0xE0, 0x94, 0x04, 0x01, 0x02}));
    r.answer(civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0x1A, 0x06, 0x01}));
    r.answer(civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x01}));
    // The poll asks for frequency (03), mode (04), data mode (1A 06) and transmit (1C 00). Mode 01
    // with data mode 01 gives DATA-U, and the final 01 of the 1C 00 answer gives tx true.
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"DATA-U", 14074000, true}));

    // Data mode refused once: never asked again, USB reads USB, and setting
    // USB no longer switches the data mode off.
    r.answer(civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0xFA}));
    r.answer(civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x00}));
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
    // One refusal switches the data query off for the session; the transmit query stays on.
    EXPECT_FALSE(r.session.data_query());
    EXPECT_TRUE(r.session.tx_query());
    r.script->writes.clear();
    r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
    EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
    // With the data query off, setting USB sends only the mode command and no data-off command
    // after it.
    EXPECT_EQ(r.script->writes, std::vector<std::string>{civ({0x94, 0xE0, 0x06, 0x01, 0x01})});
    r.script->writes.clear();
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
    // Three writes: the data query is no longer sent.
    EXPECT_EQ(r.script->writes.size(), 3u);

    // A mode the table does not know, a missing mode, a short and a garbled frequency.
    struct {
        std::string mode_answer;
        std::string freq_answer;
        std::string want;
    } const cases[] = {
        {civ({0xE0, 0x94, 0x04, 0x17}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), "DV"},
        {civ({0xE0, 0x94, 0x04, 0x09}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), "?"},
        {civ({0xE0, 0x94, 0x04}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), ""},
        {civ({0xE0, 0x94, 0xFA}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), ""},
        {civ({0xE0, 0x94, 0x04, 0x01}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14}), kCivShortFreq},
        {civ({0xE0, 0x94, 0x04, 0x01}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0xB7, 0x14, 0x00}), kSerialGarbled},
    };
    // Each case uses a fresh radio that answers only the frequency and mode reads. The data and
    // transmit queries go unanswered, yet the poll still gives a mode. A mode answer with no mode
    // byte, or a refusal, is expected as an empty string. A short or garbled frequency fails the
    // poll with that error.
    for (const auto& c : cases) {
        Radio m(kIcom);
        m.answer(read_freq, c.freq_answer);
        m.answer(civ({0x94, 0xE0, 0x04}), c.mode_answer);
        auto got = m.session.serial_poll();
        EXPECT_EQ(got ? got->mode : got.error(), c.want) << hex(c.mode_answer);
    }
}

TEST(SerialCatExchange, CivSettingsAndTheirAnswers) {
    {
        Radio r(kIcom);
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00}), civ({0xE0, 0x94, 0xFB}));
        // The set command is 05 followed by the BCD frequency; FB gives success and FA gives
        // kCivRefused.
        EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), "");
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x07, 0x00}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.serial_set_freq(7030000)), kCivRefused);
        EXPECT_EQ(r.err(r.session.serial_set_freq(10000000000)),
                  "cannot tune to 10000000000 Hz: the radio's commands can set at most 9999999999 Hz");
        // Two writes: the out-of-range frequency fails before anything is sent.
        EXPECT_EQ(r.script->writes.size(), 2u);
    }
    {
        // USB with the data query on: the mode, then data off; a refusal of the
        // second is no failure.
        Radio r(kIcom);
        r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
        r.answer(civ({0x94, 0xE0, 0x1A, 0x06, 0x00, 0x01}), civ({0xE0, 0x94, 0xFA}));
        // After USB, a second write turns data mode off; its refusal is ignored, so the call
        // succeeds.
        EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
        r.answer(civ({0x94, 0xE0, 0x06, 0x03, 0x01}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.serial_set_mode("CW")), "");
        r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
        // Setting data mode sends USB, then 1A 06 01 01. The five writes below show that CW gets
        // no data-off step and that WFM sends nothing, although WFM can still be read.
        EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
        EXPECT_EQ(r.err(r.session.serial_set_mode("WFM")), "unknown mode WFM");
        std::vector<std::string> sent;
        for (auto& w : r.script->writes) sent.push_back(hex(w));
        EXPECT_EQ(sent, (std::vector<std::string>{"FE FE 94 E0 06 01 01 FD", "FE FE 94 E0 1A 06 00 01 FD",
                                                  "FE FE 94 E0 06 03 01 FD", "FE FE 94 E0 06 01 01 FD",
                                                  "FE FE 94 E0 1A 06 01 01 FD"}));
    }
    {
        Radio r(kIcom);
        r.answer(civ({0x94, 0xE0, 0x06, 0x02, 0x01}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.serial_set_mode("AM")), kCivRefused);
        r.answer(civ({0x94, 0xE0, 0x1C, 0x00, 0x01}), civ({0xE0, 0x94, 0xFA}));
        // PTT errors carry the hint whether the radio refused or never answered.
        EXPECT_EQ(r.err(r.session.set_ptt(true)), "the radio refused the command; try RTS or DTR for PTT instead");
        EXPECT_EQ(r.err(r.session.set_ptt(false)), std::string(kSerialNoReply) + "; try RTS or DTR for PTT instead");
        r.answer(civ({0x94, 0xE0, 0x1C, 0x00, 0x00}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
    }
    {
        // Twelve frames for other radios, then nothing more is read.
        Radio r(kIcom);
        std::string others;
        for (int i = 0; i < 12; ++i) others += civ({0xE0, 0x98, 0xFB});
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00}), others + civ({0xE0, 0x94, 0xFB}));
        // Twelve frames addressed elsewhere end the search with kSerialNoReply, and the
        // acknowledgement behind them is left unread in the input.
        EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), kSerialNoReply);
        EXPECT_EQ(r.script->input, civ({0xE0, 0x94, 0xFB}));
    }
}
