// The serial CAT dialects: their encoders and readers as tables, and the
// exchanges against a scripted radio on a fake line.
#include <gtest/gtest.h>

#include "scripted_line.h"
#include "vx/serialcat.h"

using namespace vx;
using vx::test::bytes;
using vx::test::LineScript;
using vx::test::ScriptedLine;

namespace vx {
void PrintTo(const SerialReading& r, std::ostream* os) {
    *os << '{' << r.mode << ", " << r.freq_hz << ", " << (r.tx ? "tx" : "rx") << '}';
}
}  // namespace vx

namespace {

std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", x);
        out += buf;
    }
    return out;
}
std::string hex(const std::string& s) {
    return hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An IF reply of 38 characters, Kenwood layout, normalised (no ";").
std::string if_reply(const std::string& freq11, char tx, char mode) {
    std::string r = "IF" + freq11 + "     +000000 00";  // bytes 13..27
    r += tx;
    r += mode;
    r += "0000000";
    return r;
}

struct Radio {
    std::shared_ptr<LineScript> script = std::make_shared<LineScript>();
    SerialSession session;
    explicit Radio(SerialProtocol p, PttMethod ptt = PttMethod::Cat, std::uint8_t civ = 0x94)
        : session(std::make_unique<ScriptedLine>(script), p, civ, ptt) {}
    void answer(const std::string& cmd, const std::string& reply) { script->answers[cmd] = reply; }
    std::string err(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }
};

std::string civ(std::initializer_list<int> body) {
    std::string s = bytes({0xFE, 0xFE});
    for (int b : body) s.push_back(static_cast<char>(b));
    s.push_back(static_cast<char>(0xFD));
    return s;
}

}  // namespace

TEST(SerialCatNames, DescriptionsAddressesKindsAndKeying) {
    EXPECT_EQ(serial_describe(SerialProtocol::Icom, 0x94), "Icom CI-V (address 94)");
    EXPECT_EQ(serial_describe(SerialProtocol::Icom, 0x0A), "Icom CI-V (address 0A)");
    EXPECT_EQ(serial_describe(SerialProtocol::Kenwood, 0), "Kenwood CAT");
    EXPECT_EQ(serial_describe(SerialProtocol::Elecraft, 0), "Elecraft CAT");
    EXPECT_EQ(serial_describe(SerialProtocol::Yaesu, 0), "Yaesu CAT");
    EXPECT_EQ(serial_describe(SerialProtocol::YaesuLegacy, 0), "Yaesu CAT (FT-817/857/897)");

    struct {
        const char* text;
        int want;  // -1: no address
    } const addresses[] = {
        {"94", 0x94},   {"0x94", 0x94}, {"94h", 0x94}, {" 0X5e ", 0x5E}, {"0x0x94", 0x94}, {"94hH", 0x94},
        {"+94", 0x94},  {"0094", 0x94}, {"01", 0x01},  {"EF", 0xEF},     {"E0", -1},       {"F0", -1},
        {"00", -1},     {"", -1},       {"1FF", -1},   {"0x", -1},       {"+", -1},        {"-5", -1},
        {"9 4", -1},    {"h", -1},
    };
    for (const auto& a : addresses) {
        auto got = parse_civ_address(a.text);
        EXPECT_EQ(got ? int(*got) : -1, a.want) << '"' << a.text << '"';
    }

    EXPECT_EQ(serial_protocol_for("icom"), SerialProtocol::Icom);
    EXPECT_EQ(serial_protocol_for("yaesu_legacy"), SerialProtocol::YaesuLegacy);
    EXPECT_FALSE(serial_protocol_for("Kenwood"));
    EXPECT_FALSE(serial_protocol_for("rigctld"));
    EXPECT_EQ(ptt_method_for("rts"), PttMethod::Rts);
    EXPECT_EQ(ptt_method_for("dtr"), PttMethod::Dtr);
    EXPECT_EQ(ptt_method_for("RTS"), PttMethod::Cat);
    EXPECT_EQ(ptt_method_for("cat"), PttMethod::Cat);
}

TEST(SerialCatText, CommandsOfTheThreeTextDialects) {
    const auto K = SerialProtocol::Kenwood, E = SerialProtocol::Elecraft, Y = SerialProtocol::Yaesu;
    struct {
        SerialProtocol p;
        std::uint64_t hz;
        const char* want;  // or the error
    } const freqs[] = {
        {K, 14074000, "FA00014074000;"},
        {E, 14074000, "FA00014074000;"},
        {Y, 14074000, "FA014074000;"},
        {K, 0, "FA00000000000;"},
        {K, 99999999999, "FA99999999999;"},
        {Y, 999999999, "FA999999999;"},
        // Too many digits for the field: cutting them would tune elsewhere.
        {Y, 1234567890, "cannot tune to 1234567890 Hz: the radio's commands can set at most 999999999 Hz"},
        {K, 100000000000, "cannot tune to 100000000000 Hz: the radio's commands can set at most 99999999999 Hz"},
    };
    for (const auto& f : freqs) {
        auto got = text_freq_command(f.p, f.hz);
        EXPECT_EQ(got ? *got : got.error(), f.want) << f.hz;
    }

    struct {
        SerialProtocol p;
        const char* mode;
        const char* want;
    } const modes[] = {
        {K, "USB", "MD2;DA0;"}, {K, "LSB", "MD1;DA0;"}, {K, "CW", "MD3;"},  {K, "AM", "MD5;"},
        {K, "FM", "MD4;"},      {E, "USB", "MD2;"},     {E, "LSB", "MD1;"}, {Y, "USB", "MD02;"},
        {Y, "FM", "MD04;"},     {Y, "CW", "MD03;"},     {K, "usb", "unknown mode usb"},
        {Y, "DATA-U", "unknown mode DATA-U"},           {E, " USB", "unknown mode  USB"},
    };
    for (const auto& m : modes) {
        auto got = text_mode_command(m.p, m.mode);
        EXPECT_EQ(got ? *got : got.error(), m.want) << m.mode;
    }

    EXPECT_EQ(text_data_mode_command(K), "MD2;DA1;");
    EXPECT_EQ(text_data_mode_command(E), "MD6;DT0;");
    EXPECT_EQ(text_data_mode_command(Y), "MD0C;");
    EXPECT_EQ(text_ptt_command(K, true) + text_ptt_command(K, false), "TX;RX;");
    EXPECT_EQ(text_ptt_command(E, true) + text_ptt_command(E, false), "TX;RX;");
    EXPECT_EQ(text_ptt_command(Y, true) + text_ptt_command(Y, false), "TX1;TX0;");
}

TEST(SerialCatText, IfRepliesAndFrequencyFields) {
    const auto K = SerialProtocol::Kenwood, E = SerialProtocol::Elecraft;
    const std::string short29 = if_reply("00014074000", '0', '2').substr(0, 29);
    std::string split_char = if_reply("00014074000", '0', '2');
    split_char.replace(12, 2, "\xC3\xA9");  // a two-byte character across bytes 12 and 13
    struct {
        SerialProtocol p;
        std::string reply;
        SerialReading want;
        std::string error;
    } const cases[] = {
        {K, if_reply("00014074000", '0', '2'), {"USB", 14074000, false}, ""},
        {K, if_reply("00007030000", '1', '6'), {"RTTY", 7030000, true}, ""},
        {E, if_reply("00007030000", '1', '6'), {"DATA-U", 7030000, true}, ""},
        {K, if_reply("00007030000", '0', '9'), {"RTTY-R", 7030000, false}, ""},
        {E, if_reply("00007030000", '0', '9'), {"DATA-L", 7030000, false}, ""},
        {K, if_reply("00007030000", '0', '7'), {"CW-R", 7030000, false}, ""},
        {K, if_reply("00007030000", '0', '8'), {"?", 7030000, false}, ""},
        {E, if_reply("00007030000", '0', '0'), {"?", 7030000, false}, ""},
        {K, if_reply("00007030000", '2', '3'), {"CW", 7030000, false}, ""},
        {K, if_reply("   14074000", '0', '1'), {"LSB", 14074000, false}, ""},
        {K, if_reply("+0014074000", '0', '4'), {"FM", 14074000, false}, ""},
        // What the simulators of a TS-590S and a K3 answer.
        {K, "IF000140740001000+0000000000030000000", {"CW", 14074000, false}, ""},
        {E, "IF00007230000     -000000 0011000001 ", {"LSB", 7230000, true}, ""},
        {K, short29, {}, "unexpected reply to IF: " + short29},
        {K, split_char, {}, "unexpected reply to IF: " + split_char},
        {K, if_reply("0001407X000", '0', '2'), {}, "bad frequency in reply: " + if_reply("0001407X000", '0', '2')},
        {K, if_reply("00 14074000", '0', '2'), {}, "bad frequency in reply: " + if_reply("00 14074000", '0', '2')},
        {K, if_reply("+          ", '0', '2'), {}, "bad frequency in reply: " + if_reply("+          ", '0', '2')},
        {K, if_reply("-0014074000", '0', '2'), {}, "bad frequency in reply: " + if_reply("-0014074000", '0', '2')},
    };
    for (const auto& c : cases) {
        auto got = parse_if_reply(c.p, c.reply);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.reply << ": " << got.error();
            EXPECT_EQ(*got, c.want) << c.reply;
        } else {
            ASSERT_FALSE(got) << c.reply;
            EXPECT_EQ(got.error(), c.error);
        }
    }
    // 20 digits overflow 64 bits.
    EXPECT_FALSE(read_text_freq("99999999999999999999", "x"));
    EXPECT_EQ(*read_text_freq("18446744073709551615", "x"), 18446744073709551615ull);

    EXPECT_EQ(normalise_text_reply(" IF123;;\r\n"), "IF123");
    EXPECT_EQ(normalise_text_reply("FA\xFF;"), "FA\xEF\xBF\xBD");
    EXPECT_EQ(normalise_text_reply("?;"), "?");
}

TEST(SerialCatText, YaesuModeCharacters) {
    const std::pair<char32_t, const char*> table[] = {
        {'1', "LSB"},    {'2', "USB"},     {'3', "CW"},   {'4', "FM"},   {'5', "AM"},      {'6', "RTTY-L"},
        {'7', "CW-R"},   {'8', "DATA-L"},  {'9', "RTTY-U"}, {'A', "DATA-FM"}, {'B', "FM-N"}, {'C', "DATA-U"},
        {'D', "AM-N"},   {'E', "C4FM"},    {'c', "?"},    {'F', "?"},    {'0', "?"},       {U'\uFFFD', "?"},
    };
    for (auto [c, want] : table) EXPECT_EQ(text_mode_name(SerialProtocol::Yaesu, c), want) << char(c);
}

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

    const std::pair<int, const char*> modes[] = {{0x00, "LSB"}, {0x01, "USB"},    {0x02, "CW"}, {0x03, "CW-R"},
                                                 {0x04, "AM"},  {0x06, "FM"},     {0x08, "FM"}, {0x0A, "DATA-U"},
                                                 {0x0C, "PKT"}, {0x05, "?"},      {0xFF, "?"}};
    for (auto [b, want] : modes) EXPECT_EQ(legacy_mode_name(static_cast<std::uint8_t>(b)), want) << b;
}

TEST(SerialCatBinary, CivFramesEncodeAndRead) {
    static constexpr std::uint8_t kRead[] = {0x03};
    EXPECT_EQ(hex(civ_frame(0x94, kRead, {})), "FE FE 94 E0 03 FD");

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

    const std::tuple<int, bool, const char*> modes[] = {
        {0x00, false, "LSB"}, {0x00, true, "DATA-L"}, {0x01, false, "USB"},   {0x01, true, "DATA-U"},
        {0x02, true, "AM"},   {0x03, false, "CW"},    {0x04, false, "RTTY"},  {0x05, true, "FM"},
        {0x06, false, "WFM"}, {0x07, false, "CW-R"},  {0x08, false, "RTTY-R"}, {0x17, false, "DV"},
        {0x09, false, "?"},   {0x09, true, "?"},
    };
    for (auto [b, data, want] : modes) EXPECT_EQ(civ_mode_name(static_cast<std::uint8_t>(b), data), want) << b;

    using K = CivAnswer::Kind;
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
    EXPECT_EQ(ptt_hint("the radio refused the command"),
              "the radio refused the command; try RTS or DTR for PTT instead");
}

TEST(SerialCatExchange, TextRepliesAreSoughtAmongEchoesAndRefusals) {
    {
        Radio r(SerialProtocol::Kenwood);
        r.answer("IF;", "?;" + if_reply("00014074000", '0', '2') + ";");
        auto got = r.session.serial_poll();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, (SerialReading{"USB", 14074000, false}));
    }
    {
        Radio r(SerialProtocol::Kenwood);
        std::string eight;
        for (int i = 0; i < 8; ++i) eight += "?;";
        r.answer("IF;", eight + if_reply("00014074000", '0', '2') + ";");
        EXPECT_EQ(r.session.serial_poll().error(), kSerialNoTextReply);
    }
    for (auto p : {SerialProtocol::Kenwood, SerialProtocol::Elecraft, SerialProtocol::Yaesu, SerialProtocol::Icom,
                   SerialProtocol::YaesuLegacy}) {
        Radio silent(p);
        EXPECT_EQ(silent.session.serial_poll().error(), kSerialNoReply) << int(p);
        Radio gone(p);
        gone.script->empty_read = LineError{LineError::Kind::Closed, {}};
        EXPECT_EQ(gone.session.serial_poll().error(), kSerialClosed) << int(p);
        Radio broken(p);
        broken.script->write_error = LineError{LineError::Kind::Other, "Input/output error"};
        EXPECT_EQ(broken.session.serial_poll().error(), "serial port: Input/output error") << int(p);
    }
}

TEST(SerialCatExchange, RepliesEndAfter256BytesWithoutTheTerminator) {
    Radio r(SerialProtocol::Kenwood);
    r.script->input = std::string(256, 'x') + ";";
    auto ok = r.session.serial_read_reply(';');
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 257u);
    r.script->input = std::string(257, 'x') + ";";
    EXPECT_EQ(r.session.serial_read_reply(';').error(), kSerialGarbled);
}

TEST(SerialCatExchange, InputLeftFromAnEarlierExchangeIsNeverTakenAsTheAnswer) {
    // A late answer to a command that timed out waits in the port; each
    // dialect must not read it as the answer to the next command.
    struct Case {
        SerialProtocol p;
        std::string stale;
        std::vector<std::pair<std::string, std::string>> answers;
        SerialReading want;
    };
    const Case cases[] = {
        {SerialProtocol::Kenwood,
         if_reply("00007000000", '1', '3') + ";",
         {{"IF;", if_reply("00014074000", '0', '2') + ";"}},
         {"USB", 14074000, false}},
        {SerialProtocol::Yaesu,
         "FA007000000;",
         {{"FA;", "FA014074000;"}, {"MD0;", "MD02;"}, {"TX;", "TX0;"}},
         {"USB", 14074000, false}},
        {SerialProtocol::YaesuLegacy,
         bytes({0x00, 0x70, 0x00}),
         {{bytes({0, 0, 0, 0, 0x03}), bytes({0x01, 0x40, 0x74, 0x00, 0x01})}, {bytes({0, 0, 0, 0, 0xF7}), bytes({0x80})}},
         {"USB", 14074000, false}},
        {SerialProtocol::Icom,
         civ({0xE0, 0x94, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00}),
         {{civ({0x94, 0xE0, 0x03}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00})},
          {civ({0x94, 0xE0, 0x04}), civ({0xE0, 0x94, 0x04, 0x01, 0x01})},
          {civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0x1A, 0x06, 0x00})},
          {civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x00})}},
         {"USB", 14074000, false}},
    };
    for (const auto& c : cases) {
        Radio r(c.p);
        for (const auto& [cmd, reply] : c.answers) r.answer(cmd, reply);
        r.script->input = c.stale;
        auto got = r.session.serial_poll();
        ASSERT_TRUE(got) << int(c.p) << ": " << got.error();
        EXPECT_EQ(*got, c.want) << int(c.p);
        EXPECT_EQ(r.script->discards, static_cast<int>(r.script->writes.size())) << int(c.p);
    }
}

TEST(SerialCatExchange, YaesuTextPollAndItsOptionalQueries) {
    Radio r(SerialProtocol::Yaesu);
    r.answer("FA;", "FA014074000;");
    // MD0 and TX unanswered: the frequency still reads; TX is never asked again.
    auto first = r.session.serial_poll();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (SerialReading{"", 14074000, false}));
    EXPECT_FALSE(r.session.tx_query());
    r.answer("MD0;", "MD0C;");
    r.script->writes.clear();
    auto second = r.session.serial_poll();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (SerialReading{"DATA-U", 14074000, false}));
    EXPECT_EQ(r.script->writes, (std::vector<std::string>{"FA;", "MD0;"}));

    struct {
        const char* md;
        const char* tx;
        SerialReading want;
    } const replies[] = {
        {"MD02;", "TX1;", {"USB", 14074000, true}},
        {"MD02;", "TX2;", {"USB", 14074000, true}},
        {"MD02;", "TX0;", {"USB", 14074000, false}},
        {"MD02;", "TX;", {"USB", 14074000, false}},
        {"MD0;", "TX0;", {"", 14074000, false}},
        {"MD0c;", "TX0;", {"?", 14074000, false}},
    };
    for (const auto& c : replies) {
        Radio y(SerialProtocol::Yaesu);
        y.answer("FA;", "FA014074000;");
        y.answer("MD0;", c.md);
        y.answer("TX;", c.tx);
        auto got = y.session.serial_poll();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want) << c.md << c.tx;
        EXPECT_TRUE(y.session.tx_query());
    }

    Radio bad(SerialProtocol::Yaesu);
    bad.answer("FA;", "FA01407x000;");
    EXPECT_EQ(bad.session.serial_poll().error(), "bad frequency in reply: FA01407x000");
}

TEST(SerialCatExchange, TextSettingsWriteOnceAndReadNothing) {
    Radio r(SerialProtocol::Kenwood);
    EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), "");
    EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
    EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
    EXPECT_EQ(r.err(r.session.serial_set_mode("usb")), "unknown mode usb");
    EXPECT_EQ(r.err(r.session.serial_set_freq(100000000000)),
              "cannot tune to 100000000000 Hz: the radio's commands can set at most 99999999999 Hz");
    EXPECT_EQ(r.script->writes, (std::vector<std::string>{"FA00014074000;", "MD2;DA0;", "MD2;DA1;"}));
}

TEST(SerialCatExchange, KeyingByLineShowsTransmitUntilReleased) {
    for (auto method : {PttMethod::Rts, PttMethod::Dtr}) {
        Radio r(SerialProtocol::Kenwood, method);
        r.answer("IF;", if_reply("00014074000", '0', '2') + ";");
        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_TRUE(method == PttMethod::Rts ? r.script->rts : r.script->dtr);
        EXPECT_TRUE(r.session.status()->tx);  // the radio itself reports receive
        ASSERT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_FALSE(r.script->rts || r.script->dtr);
        EXPECT_FALSE(r.session.status()->tx);
        EXPECT_EQ(r.script->writes, (std::vector<std::string>{"IF;", "IF;"}));  // no CAT keying

        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        r.script->line_error = "Input/output error";
        EXPECT_EQ(r.err(r.session.set_ptt(false)),
                  std::string(method == PttMethod::Rts ? "RTS: " : "DTR: ") + "Input/output error");
        EXPECT_TRUE(r.session.last_ptt());  // still keyed as far as we know
    }
    {
        Radio r(SerialProtocol::Elecraft);
        r.answer("IF;", if_reply("00014074000", '1', '2') + ";");
        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_TRUE(r.session.status()->tx);  // as the radio reports it
        EXPECT_FALSE(r.session.last_ptt());
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_EQ(r.script->writes, (std::vector<std::string>{"TX;", "IF;", "RX;"}));
    }
    {
        Radio r(SerialProtocol::Yaesu);
        r.script->write_error = LineError{LineError::Kind::TimedOut, {}};
        EXPECT_EQ(r.err(r.session.set_ptt(true)), kSerialNoReply);
    }
}

TEST(SerialCatExchange, FiveByteDialect) {
    const std::string read = bytes({0, 0, 0, 0, 0x03}), tx = bytes({0, 0, 0, 0, 0xF7});
    {
        Radio r(SerialProtocol::YaesuLegacy);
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

        r.answer(read, bytes({0x01, 0x4C, 0x74, 0x00, 0x01}));
        EXPECT_EQ(r.session.serial_poll().error(), kSerialGarbled);
    }
    {
        Radio r(SerialProtocol::YaesuLegacy);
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
        Radio r(SerialProtocol::YaesuLegacy);
        EXPECT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_EQ(hex(r.script->writes.at(0)) + " / " + hex(r.script->writes.at(1)), "00 00 00 00 08 / 00 00 00 00 88");
        // ...but a command that could not be written has keyed nothing.
        r.script->write_error = LineError{LineError::Kind::Other, "Input/output error"};
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "serial port: Input/output error");
    }
}

TEST(SerialCatExchange, CivPollDiscardsEchoesAndSwitchesOffUnansweredQueries) {
    Radio r(SerialProtocol::Icom);
    const std::string read_freq = civ({0x94, 0xE0, 0x03});
    // The radio echoes every command before it answers.
    r.answer(read_freq, read_freq + civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    r.answer(civ({0x94, 0xE0, 0x04}), civ({0x94, 0xE0, 0x04}) + civ({0xE0, 0x94, 0x04, 0x01, 0x02}));
    r.answer(civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0x1A, 0x06, 0x01}));
    r.answer(civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x01}));
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"DATA-U", 14074000, true}));

    // Data mode refused once: never asked again, USB reads USB, and setting
    // USB no longer switches the data mode off.
    r.answer(civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0xFA}));
    r.answer(civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x00}));
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
    EXPECT_FALSE(r.session.data_query());
    EXPECT_TRUE(r.session.tx_query());
    r.script->writes.clear();
    r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
    EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
    EXPECT_EQ(r.script->writes, std::vector<std::string>{civ({0x94, 0xE0, 0x06, 0x01, 0x01})});
    r.script->writes.clear();
    EXPECT_EQ(*r.session.serial_poll(), (SerialReading{"USB", 14074000, false}));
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
    for (const auto& c : cases) {
        Radio m(SerialProtocol::Icom);
        m.answer(read_freq, c.freq_answer);
        m.answer(civ({0x94, 0xE0, 0x04}), c.mode_answer);
        auto got = m.session.serial_poll();
        EXPECT_EQ(got ? got->mode : got.error(), c.want) << hex(c.mode_answer);
    }
}

TEST(SerialCatExchange, CivSettingsAndTheirAnswers) {
    {
        Radio r(SerialProtocol::Icom);
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), "");
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x07, 0x00}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.serial_set_freq(7030000)), kCivRefused);
        EXPECT_EQ(r.err(r.session.serial_set_freq(10000000000)),
                  "cannot tune to 10000000000 Hz: the radio's commands can set at most 9999999999 Hz");
        EXPECT_EQ(r.script->writes.size(), 2u);
    }
    {
        // USB with the data query on: the mode, then data off; a refusal of the
        // second is no failure.
        Radio r(SerialProtocol::Icom);
        r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
        r.answer(civ({0x94, 0xE0, 0x1A, 0x06, 0x00, 0x01}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
        r.answer(civ({0x94, 0xE0, 0x06, 0x03, 0x01}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.serial_set_mode("CW")), "");
        r.answer(civ({0x94, 0xE0, 0x06, 0x01, 0x01}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
        EXPECT_EQ(r.err(r.session.serial_set_mode("WFM")), "unknown mode WFM");
        std::vector<std::string> sent;
        for (auto& w : r.script->writes) sent.push_back(hex(w));
        EXPECT_EQ(sent, (std::vector<std::string>{"FE FE 94 E0 06 01 01 FD", "FE FE 94 E0 1A 06 00 01 FD",
                                                  "FE FE 94 E0 06 03 01 FD", "FE FE 94 E0 06 01 01 FD",
                                                  "FE FE 94 E0 1A 06 01 01 FD"}));
    }
    {
        Radio r(SerialProtocol::Icom);
        r.answer(civ({0x94, 0xE0, 0x06, 0x02, 0x01}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.serial_set_mode("AM")), kCivRefused);
        r.answer(civ({0x94, 0xE0, 0x1C, 0x00, 0x01}), civ({0xE0, 0x94, 0xFA}));
        EXPECT_EQ(r.err(r.session.set_ptt(true)), "the radio refused the command; try RTS or DTR for PTT instead");
        EXPECT_EQ(r.err(r.session.set_ptt(false)), std::string(kSerialNoReply) + "; try RTS or DTR for PTT instead");
        r.answer(civ({0x94, 0xE0, 0x1C, 0x00, 0x00}), civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
    }
    {
        // Twelve frames for other radios, then nothing more is read.
        Radio r(SerialProtocol::Icom);
        std::string others;
        for (int i = 0; i < 12; ++i) others += civ({0xE0, 0x98, 0xFB});
        r.answer(civ({0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00}), others + civ({0xE0, 0x94, 0xFB}));
        EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), kSerialNoReply);
        EXPECT_EQ(r.script->input, civ({0xE0, 0x94, 0xFB}));
    }
}
