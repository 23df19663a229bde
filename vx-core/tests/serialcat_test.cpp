// The serial CAT session and what every dialect shares: the dialects found
// by their kinds, CI-V addresses, keying by a modem line, replies sought
// among echoes, and stale input never taken for an answer. Each dialect's
// own words and exchanges are tested in its file beside this one.
#include "serialcat_test_support.h"
#include "vx/serialcat/icom.h"
#include "vx/serialcat/text.h"
#include "vx/serialcat/yaesu_legacy.h"

using namespace vx;
using namespace vx::test;

namespace {

// Every dialect, so the loops below hold each one to the same expectations.
const SerialDialect* const kAllDialects[] = {&kKenwood, &kElecraft, &kYaesu, &kIcom, &kYaesuLegacy};

}  // namespace

TEST(SerialCatNames, DescriptionsAddressesKindsAndKeying) {
    // Only the CI-V description carries the address, as two uppercase hex digits.
    EXPECT_EQ(kIcom.describe(0x94), "Icom CI-V (address 94)");
    EXPECT_EQ(kIcom.describe(0x0A), "Icom CI-V (address 0A)");
    EXPECT_EQ(kKenwood.describe(0), "Kenwood CAT");
    EXPECT_EQ(kElecraft.describe(0), "Elecraft CAT");
    EXPECT_EQ(kYaesu.describe(0), "Yaesu CAT");
    EXPECT_EQ(kYaesuLegacy.describe(0), "Yaesu CAT (FT-817/857/897)");

    // Addresses are hex with optional surrounding spaces, a leading plus, leading zeros, and 0x
    // prefixes or h suffixes, even repeated. Values such as 01, 94 and EF are accepted; 00, E0,
    // F0, values above FF, empty text, a bare prefix, a minus sign and inner spaces fail.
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

    // Each dialect is found by its kind, and only by it; only CI-V asks for
    // an address, and only the five-byte frames use two stop bits.
    for (const SerialDialect* d : kAllDialects) {
        EXPECT_EQ(serial_dialect_for(d->kind), d) << d->kind;
        EXPECT_EQ(d->needs_civ_address, d == &kIcom) << d->kind;
        EXPECT_EQ(d->stop_bits, d == &kYaesuLegacy ? 2 : 1) << d->kind;
    }
    // Kinds match exactly and case-sensitively, and rigctld is not one of them.
    EXPECT_EQ(serial_dialect_for("icom"), &kIcom);
    EXPECT_EQ(serial_dialect_for("kenwood"), &kKenwood);
    EXPECT_EQ(serial_dialect_for("elecraft"), &kElecraft);
    EXPECT_EQ(serial_dialect_for("yaesu"), &kYaesu);
    EXPECT_EQ(serial_dialect_for("yaesu_legacy"), &kYaesuLegacy);
    EXPECT_FALSE(serial_dialect_for("Kenwood"));
    EXPECT_FALSE(serial_dialect_for("rigctld"));
    EXPECT_FALSE(serial_dialect_for(""));
    // PTT methods are case-sensitive too: anything but lowercase rts or dtr falls back to CAT
    // keying.
    EXPECT_EQ(ptt_method_for("rts"), PttMethod::Rts);
    EXPECT_EQ(ptt_method_for("dtr"), PttMethod::Dtr);
    EXPECT_EQ(ptt_method_for("RTS"), PttMethod::Cat);
    EXPECT_EQ(ptt_method_for("cat"), PttMethod::Cat);
}

TEST(SerialCatExchange, TextRepliesAreSoughtAmongEchoesAndRefusals) {
    {
        Radio r(kKenwood);
        // A ?; refusal ahead of the IF reply is skipped, and the reply after it is used.
        r.answer("IF;", "?;" + if_reply("00014074000", '0', '2') + ";");
        auto got = r.session.serial_poll();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, (SerialReading{"USB", 14074000, false}));
    }
    {
        Radio r(kKenwood);
        std::string eight;
        for (int i = 0; i < 8; ++i) eight += "?;";
        // Eight refusals in a row end the search with kSerialNoTextReply before the real reply is
        // reached.
        r.answer("IF;", eight + if_reply("00014074000", '0', '2') + ";");
        EXPECT_EQ(r.session.serial_poll().error(), kSerialNoTextReply);
    }
    // For every dialect, a silent radio, a closed port and a failing write each map to their own
    // error; a write error's text gets the prefix 'serial port: '.
    for (const SerialDialect* p : kAllDialects) {
        Radio silent(*p);
        EXPECT_EQ(silent.session.serial_poll().error(), kSerialNoReply) << p->kind;
        Radio gone(*p);
        gone.script->empty_read = LineError{LineError::Kind::Closed, {}};
        EXPECT_EQ(gone.session.serial_poll().error(), kSerialClosed) << p->kind;
        Radio broken(*p);
        broken.script->write_error = LineError{LineError::Kind::Other, "Input/output error"};
        EXPECT_EQ(broken.session.serial_poll().error(), "serial port: Input/output error") << p->kind;
    }
}

// A reply may hold 256 bytes before its terminator, 257 in all; one more byte without the
// terminator makes it garbled.
TEST(SerialCatExchange, RepliesEndAfter256BytesWithoutTheTerminator) {
    Radio r(kKenwood);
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
        const SerialDialect& p;
        std::string stale;
        std::vector<std::pair<std::string, std::string>> answers;
        SerialReading want;
    };
    const Case cases[] = {
        {kKenwood,
         if_reply("00007000000", '1', '3') + ";",
         {{"IF;", if_reply("00014074000", '0', '2') + ";"}},
         {"USB", 14074000, false}},
        {kYaesu,
         "FA007000000;",
         {{"FA;", "FA014074000;"}, {"MD0;", "MD02;"}, {"TX;", "TX0;"}},
         {"USB", 14074000, false}},
        {kYaesuLegacy,
         bytes({0x00, 0x70, 0x00}),
         {{bytes({0, 0, 0, 0, 0x03}), bytes({0x01, 0x40, 0x74, 0x00, 0x01})}, {bytes({0, 0, 0, 0, 0xF7}), bytes({0x80})}},
         {"USB", 14074000, false}},
        {kIcom,
         civ({0xE0, 0x94, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00}),
         {{civ({0x94, 0xE0, 0x03}), civ({0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00})},
          {civ({0x94, 0xE0, 0x04}), civ({0xE0, 0x94, 0x04, 0x01, 0x01})},
          {civ({0x94, 0xE0, 0x1A, 0x06}), civ({0xE0, 0x94, 0x1A, 0x06, 0x00})},
          {civ({0x94, 0xE0, 0x1C, 0x00}), civ({0xE0, 0x94, 0x1C, 0x00, 0x00})}},
         {"USB", 14074000, false}},
    };
    // Each case leaves a wrong-valued answer waiting before the poll; the poll must still return
    // the scripted values, and one discard per write shows the input is cleared before every
    // command.
    for (const auto& c : cases) {
        Radio r(c.p);
        for (const auto& [cmd, reply] : c.answers) r.answer(cmd, reply);
        r.script->input = c.stale;
        auto got = r.session.serial_poll();
        ASSERT_TRUE(got) << c.p.kind << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.p.kind;
        EXPECT_EQ(r.script->discards, static_cast<int>(r.script->writes.size())) << c.p.kind;
    }
}

TEST(SerialCatExchange, KeyingByLineShowsTransmitUntilReleased) {
    // With RTS or DTR keying, set_ptt only drives the line, and status shows transmit from that
    // keying over the IF reply. The two IF writes are status reads, not keying commands.
    for (auto method : {PttMethod::Rts, PttMethod::Dtr}) {
        Radio r(kKenwood, method);
        r.answer("IF;", if_reply("00014074000", '0', '2') + ";");
        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_TRUE(method == PttMethod::Rts ? r.script->rts : r.script->dtr);
        EXPECT_TRUE(r.session.status()->tx);  // the radio itself reports receive
        ASSERT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_FALSE(r.script->rts || r.script->dtr);
        EXPECT_FALSE(r.session.status()->tx);
        EXPECT_EQ(r.script->writes, (std::vector<std::string>{"IF;", "IF;"}));  // no CAT keying

        // If releasing the line fails, the error is prefixed with the line's name and last_ptt
        // stays true.
        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        r.script->line_error = "Input/output error";
        EXPECT_EQ(r.err(r.session.set_ptt(false)),
                  std::string(method == PttMethod::Rts ? "RTS: " : "DTR: ") + "Input/output error");
        EXPECT_TRUE(r.session.last_ptt());  // still keyed as far as we know
    }
    {
        // Elecraft keys by CAT: TX; and RX; surround the status read, tx comes from the IF reply,
        // and last_ptt stays false under CAT keying.
        Radio r(kElecraft);
        r.answer("IF;", if_reply("00014074000", '1', '2') + ";");
        ASSERT_EQ(r.err(r.session.set_ptt(true)), "");
        EXPECT_TRUE(r.session.status()->tx);  // as the radio reports it
        EXPECT_FALSE(r.session.last_ptt());
        EXPECT_EQ(r.err(r.session.set_ptt(false)), "");
        EXPECT_EQ(r.script->writes, (std::vector<std::string>{"TX;", "IF;", "RX;"}));
    }
    {
        Radio r(kYaesu);
        // A write timeout while keying is reported as kSerialNoReply.
        r.script->write_error = LineError{LineError::Kind::TimedOut, {}};
        EXPECT_EQ(r.err(r.session.set_ptt(true)), kSerialNoReply);
    }
}
