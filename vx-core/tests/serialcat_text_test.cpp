// The text dialects (Kenwood, Elecraft, Yaesu): their words as tables, the
// IF reply, and the Yaesu poll's optional queries against a scripted radio.
#include "serialcat_test_support.h"
#include "vx/serialcat/text.h"

using namespace vx;
using namespace vx::test;

TEST(SerialCatText, CommandsOfTheThreeTextDialects) {
    const TextDialect *K = &kKenwoodText, *E = &kElecraftText, *Y = &kYaesuText;
    struct {
        const TextDialect* p;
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
    // The frequency field is 11 digits after FA in kKenwoodText and kElecraftText and 9 in
    // kYaesuText, zero-padded on the left: 14074000 becomes 00014074000 or 014074000. A value
    // longer than the field is refused rather than cut, and the error names the field filled with
    // nines as the limit.
    for (const auto& f : freqs) {
        auto got = text_freq_command(*f.p, f.hz);
        EXPECT_EQ(got ? *got : got.error(), f.want) << f.hz;
    }

    struct {
        const TextDialect* p;
        const char* mode;
        const char* want;
    } const modes[] = {
        {K, "USB", "MD2;DA0;"}, {K, "LSB", "MD1;DA0;"}, {K, "CW", "MD3;"},  {K, "AM", "MD5;"},
        {K, "FM", "MD4;"},      {E, "USB", "MD2;"},     {E, "LSB", "MD1;"}, {Y, "USB", "MD02;"},
        {Y, "FM", "MD04;"},     {Y, "CW", "MD03;"},     {K, "usb", "unknown mode usb"},
        {Y, "DATA-U", "unknown mode DATA-U"},           {E, " USB", "unknown mode  USB"},
    };
    // Mode names must match exactly: lowercase, a leading space or a name the table lacks gives
    // unknown mode plus the name as passed. For kKenwoodText, USB and LSB also write DA0;, while
    // CW, AM and FM write MD alone.
    for (const auto& m : modes) {
        auto got = text_mode_command(*m.p, m.mode);
        EXPECT_EQ(got ? *got : got.error(), m.want) << m.mode;
    }

    // Data mode and keying, as each dialect writes them to the radio.
    struct {
        const SerialDialect& dialect;
        const char* sent;
    } const words[] = {
        {kKenwood, "MD2;DA1;|TX;|RX;"},
        {kElecraft, "MD6;DT0;|TX;|RX;"},
        {kYaesu, "MD0C;|TX1;|TX0;"},
    };
    // A fresh Radio per row keeps writes to this dialect's three commands, joined with | in the
    // order sent: data mode on, key, unkey.
    for (const auto& w : words) {
        Radio r(w.dialect);
        EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
        EXPECT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
        std::string sent;
        for (const auto& s : r.script->writes) sent += (sent.empty() ? "" : "|") + s;
        EXPECT_EQ(sent, w.sent) << w.dialect.kind;
    }
}

// if_reply puts the 11 frequency characters right after IF, and the tx and mode characters after
// the filler block, so short29 keeps the tx character but loses the mode. split_char keeps the
// length but puts one two-byte character across the last digit and the filler, and fails as an
// unexpected reply, not as a bad frequency.
TEST(SerialCatText, IfRepliesAndFrequencyFields) {
    const TextDialect *K = &kKenwoodText, *E = &kElecraftText;
    const std::string short29 = if_reply("00014074000", '0', '2').substr(0, 29);
    std::string split_char = if_reply("00014074000", '0', '2');
    split_char.replace(12, 2, "\xC3\xA9");  // a two-byte character across bytes 12 and 13
    // One mode character reads differently per table: 6 is RTTY or DATA-U, 9 is RTTY-R or DATA-L,
    // and unlisted characters give ?. Only tx character 1 reads as transmitting. The frequency may
    // start with spaces or one +; an inner space, a letter, a bare + or a - fails and quotes the
    // reply.
    struct {
        const TextDialect* p;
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
        auto got = parse_if_reply(*c.p, c.reply);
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
    // 18446744073709551615 is the largest std::uint64_t and still reads; twenty nines exceed it
    // and fail instead of wrapping.
    EXPECT_EQ(*read_text_freq("18446744073709551615", "x"), 18446744073709551615ull);

    // Normalising strips the leading space, CR LF and every trailing semicolon, turns the invalid
    // byte 0xFF into U+FFFD (EF BF BD), and leaves a lone ? as the reply.
    EXPECT_EQ(normalise_text_reply(" IF123;;\r\n"), "IF123");
    EXPECT_EQ(normalise_text_reply("FA\xFF;"), "FA\xEF\xBF\xBD");
    EXPECT_EQ(normalise_text_reply("?;"), "?");
}

// mode_name takes one char32_t and is case-sensitive: C is DATA-U but c is ?, and F, 0 and U+FFFD
// have no entry.
TEST(SerialCatText, YaesuModeCharacters) {
    const std::pair<char32_t, const char*> table[] = {
        {'1', "LSB"},    {'2', "USB"},     {'3', "CW"},   {'4', "FM"},   {'5', "AM"},      {'6', "RTTY-L"},
        {'7', "CW-R"},   {'8', "DATA-L"},  {'9', "RTTY-U"}, {'A', "DATA-FM"}, {'B', "FM-N"}, {'C', "DATA-U"},
        {'D', "AM-N"},   {'E', "C4FM"},    {'c', "?"},    {'F', "?"},    {'0', "?"},       {U'\uFFFD', "?"},
    };
    for (auto [c, want] : table) EXPECT_EQ(kYaesuText.mode_name(c), want) << char(c);
}

// FA; is the one query a poll needs; MD0; and TX; may go unanswered. With only FA; answered the
// mode is empty, tx false and tx_query() turns false, so the second poll writes no TX;.
TEST(SerialCatExchange, YaesuTextPollAndItsOptionalQueries) {
    Radio r(kYaesu);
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

    // A new Radio per row means TX; is still asked: TX1 and TX2 read as transmitting, TX0 and a
    // bare TX; as receive. MD0; without a mode character gives an empty mode, lowercase c gives ?.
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
        Radio y(kYaesu);
        y.answer("FA;", "FA014074000;");
        y.answer("MD0;", c.md);
        y.answer("TX;", c.tx);
        auto got = y.session.serial_poll();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want) << c.md << c.tx;
        EXPECT_TRUE(y.session.tx_query());
    }

    // A bad FA; answer fails the whole poll, and the error quotes the reply without its semicolon.
    Radio bad(kYaesu);
    bad.answer("FA;", "FA01407x000;");
    EXPECT_EQ(bad.session.serial_poll().error(), "bad frequency in reply: FA01407x000");
}

// The unknown mode and the too-high frequency fail before writing, so writes holds only the three
// successful commands and nothing is read back.
TEST(SerialCatExchange, TextSettingsWriteOnceAndReadNothing) {
    Radio r(kKenwood);
    EXPECT_EQ(r.err(r.session.serial_set_freq(14074000)), "");
    EXPECT_EQ(r.err(r.session.serial_set_mode("USB")), "");
    EXPECT_EQ(r.err(r.session.serial_set_data_mode()), "");
    EXPECT_EQ(r.err(r.session.serial_set_mode("usb")), "unknown mode usb");
    EXPECT_EQ(r.err(r.session.serial_set_freq(100000000000)),
              "cannot tune to 100000000000 Hz: the radio's commands can set at most 99999999999 Hz");
    EXPECT_EQ(r.script->writes, (std::vector<std::string>{"FA00014074000;", "MD2;DA0;", "MD2;DA1;"}));
}
