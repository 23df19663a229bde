/*
 * Checks the cluster client's text handling. parse_spot turns one node line into a ClusterSpot;
 * telnet_filter strips telnet commands and collects refusals; LineAssembler joins reads into
 * capped lines. Further helpers decode node text, bound the seen text, spot login prompts and word
 * the close message. Spot lines come from fixture files split by fixture_lines with each line
 * ending kept, and each is compared field by field against a Want row. The telnet tests feed the
 * same input in every possible split, checking that the carry string makes the output independent
 * of where reads end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vx/cluster.h"
#include "test_files.h"

using vx::ClusterSpot;
using vx::parse_spot;

namespace {

// Fixtures for these tests sit in a cluster subfolder of the shared fixture location.
std::string fixture(const std::string& name) { return zr_test::fixture("cluster/" + name); }

std::vector<std::string> fixture_lines(const std::string& name) {
    std::vector<std::string> out;
    std::string all = fixture(name);
    std::size_t start = 0;
    while (start < all.size()) {
        auto lf = all.find('\n', start);
        // A last line without a line feed gets lf set to the final byte, so substr still takes the
        // rest. For "ab\ncd", the first pass takes "ab\n" and sets start to 3; the next find
        // fails, lf becomes 4, "cd" is taken and start becomes 5, which ends the loop.
        if (lf == std::string::npos) lf = all.size() - 1;
        // Each piece keeps its own line feed, so parse_spot sees lines as a node sends them.
        out.push_back(all.substr(start, lf + 1 - start));
        start = lf + 1;
    }
    return out;
}

// One expected spot. freq is in kilohertz and matched exactly against freq_khz; time is the four
// digits without the Z.
struct Want {
    const char* spotter;
    double freq;
    const char* call;
    const char* comment;
    const char* time;
};

}  // namespace

TEST(ParseSpot, EveryRealLayoutInTheFixture) {
    // Modern padded layout (with BEL after the line, a grid or state behind
    // the time, a time inside the comment), the old column layout that cuts a
    // long spotter and its colon, and the skimmer network's layout.
    const std::vector<Want> want = {
        {"G4ABC", 14025.0, "JA1XYZ", "CW 599 up 1", "1834"},
        {"DL1ABC-#", 7012.3, "W1AW", "CW 18 dB 22 WPM CQ", "1835"},
        {"K1ABC", 14074.0, "VK2ABC", "FT8 -12dB tnx QSO", "1836"},
        {"F5XYZ", 50313.0, "EA4XYZ", "FT8 -09 dB Es opening IN80", "1837"},
        {"N1ABC", 3525.0, "K2ABC", "CW NY", "1838"},
        {"G4ABC", 10368100.0, "F5XYZ", "EME JN18<>IO91 579", "1839"},
        {"DL1ABC", 137.5, "G4ABC", "QRSS3 tnx", "1839"},
        {"OH6XY", 21074.0, "PY2ABC", "FT8", "1840"},
        {"W1AW", 28074.0, "ZL1ABC", "", "1841"},
        {"EA4XYZ", 21295.0, "FR5ABC", "QRV 1900Z listening up 5", "1842"},
        {"VE3ABC-11-#", 14025.0, "W1AW", "CW 9 dB 25 WPM CQ", "1843"},
        {"OH6XY", 18100.0, "JA1XYZ", "FT8 -15 dB", "1844"},
        {"G4ABC", 14025.0, "JA1XYZ", "CW 599", "1834"},
        {"EA4XYZ-", 7012.0, "W1AW", "CW", "1834"},
        {"S5ABC", 7064.6, "K1ABC", "rtty, ufb sig", "0302"},
        {"DL1ABC-#", 14025.3, "W1AW", "CW 18 dB 22 WPM CQ", "1834"},
        {"K1ABC-2-#", 21150.0, "4U1UN", "CW 11 dB 22 WPM NCDXF B", "1834"},
        {"G4ABC-#", 7074.0, "PY2ABC", "FT8 -6 dB GG66 CQ", "1834"},
        {"G4ABC-#", 14080.0, "EA4XYZ", "FT4 -10 dB CQ", "1834"},
    };
    // The fixture must hold exactly one line per row of want, in the same order.
    auto lines = fixture_lines("dx-de-lines.txt");
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        auto s = parse_spot(lines[i], "node.example:7300");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->spotter, want[i].spotter);
        EXPECT_EQ(s->freq_khz, want[i].freq);
        EXPECT_EQ(s->dx_call, want[i].call);
        EXPECT_EQ(s->comment, want[i].comment);
        EXPECT_EQ(s->time_utc, want[i].time);
        EXPECT_EQ(s->source, "node.example:7300");
        // parse_spot sets neither the sequence number nor the receive time; both stay zero.
        EXPECT_EQ(s->seq, 0u);
        EXPECT_EQ(s->got_ms, 0u);
    }
}

TEST(ParseSpot, LinesThatAreNotSpots) {
    // Each line breaks one rule of the spot form. The rules are: the exact prefix DX de, a colon
    // after the spotter, a numeric frequency, a call, and four digits followed by a capital Z.
    for (const char* line : {
             "dx de W1AW: 14025.0 K1ABC CW 1234Z",         // prefix in other letter case
             "DX De W1AW: 14025.0 K1ABC CW 1234Z",
             "DX de W1AW 14025.0 K1ABC CW 1234Z",          // no colon
             "DX de W1AW: 14025.0 1234Z",                  // two tokens after the colon
             "DX de W1AW: K1ABC 14025.0 CW 1234Z",         // call where the frequency belongs
             "DX de W1AW: 14025.0 K1ABC CW 1234z",         // lower-case z
             "DX de W1AW: 14025.0 K1ABC CW 12345Z",        // five digits
             "DX de W1AW: 14025.0 K1ABC CW 12a4Z",
             "DX de W1AW: 14025.0 1234Z CW",               // the call cannot be the time
             "DX de W1AW: nan(1) K1ABC 1234Z",
             "DX de W1AW: 0x10 K1ABC 1234Z",
             "DX de W1AW: +-5 K1ABC 1234Z",
             "DX de W1AW: 14025.0.1 K1ABC 1234Z",
             "WWV de W0ABC <18>:   SFI=172, A=9, K=2, No Storms -> No Storms",
             "W1AW de GB7XYZ 15-May-2024 1833Z dxspider >",
             "DX de",
             "",
         }) {
        EXPECT_FALSE(parse_spot(line, "n:1")) << line;
    }
}

TEST(ParseSpot, TrimmingSpacingAndTrailingFields) {
    // Leading blanks, spaces around the colon, runs of spaces, a CR LF and words after the time
    // are all accepted. The comment is the words between call and time joined by single spaces,
    // and the later 0101Z? is not taken as the time.
    auto s = parse_spot("  \tDX de  W1AW :  14025.0  K1ABC   up   5    1234Z  FN42 extra 0101Z?\r\n", "n:1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->spotter, "W1AW");
    EXPECT_EQ(s->dx_call, "K1ABC");
    EXPECT_EQ(s->comment, "up 5");
    EXPECT_EQ(s->time_utc, "1234");

    // CR LF and LF give the same spot; a time that is no valid clock time is taken.
    auto a = parse_spot("DX de W1AW: 7001 k1abc/p 9999Z\r\n", "n:1");
    auto b = parse_spot("DX de W1AW: 7001 k1abc/p 9999Z\n", "n:1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->dx_call, "k1abc/p");
    EXPECT_EQ(a->time_utc, "9999");
    EXPECT_EQ(a->comment, b->comment);

    // An empty spotter and Unicode white space between the fields.
    auto u = parse_spot("DX de : 14025\u3000DL\u00e9ABC\u00a0hi\u20031200Z", "n:1");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->spotter, "");
    EXPECT_EQ(u->dx_call, "DL\u00e9ABC");
    EXPECT_EQ(u->comment, "hi");
}

TEST(ParseSpot, BellAndOtherControlCharactersSeparateWords) {
    // Control bytes split words as spaces do: the one between CW and 599 gives the comment CW 599,
    // and those at the end vanish.
    auto s = parse_spot("\x07" "DX de W1AW:\x07" "14025.0 K1ABC CW\x1b" "599 1234Z\x07\x07\x7f\r\n", "n:1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->freq_khz, 14025.0);
    EXPECT_EQ(s->comment, "CW 599");
    EXPECT_EQ(s->time_utc, "1234");
}

TEST(ParseSpot, FrequencySpellings) {
    struct Case {
        const char* token;
        double want;  // NaN: not-a-number expected
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Signs, bare fractions, exponents, infinities, NaN and values that overflow or underflow are
    // all taken here. LinesThatAreNotSpots shows that hex, nan with a payload and doubled signs
    // are still refused.
    for (auto c : std::vector<Case>{{"14025", 14025},
                                    {"+14025.5", 14025.5},
                                    {"-3.5", -3.5},
                                    {".5", 0.5},
                                    {"7.", 7},
                                    {"1.4025E4", 14025},
                                    {"1e400", inf},
                                    {"-1e400", -inf},
                                    {"1e-400", 0},
                                    {"inf", inf},
                                    {"-Infinity", -inf},
                                    {"NaN", NAN}}) {
        auto s = parse_spot(std::string("DX de W1AW: ") + c.token + " K1ABC 1234Z", "n:1");
        ASSERT_TRUE(s) << c.token;
        // NaN never compares equal, so it is checked with isnan instead.
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(s->freq_khz)) << c.token;
        else EXPECT_EQ(s->freq_khz, c.want) << c.token;
    }
}

TEST(ParseSpot, SessionFixtureHoldsSpotsAmongOtherOutput) {
    int spots = 0;
    for (auto& line : fixture_lines("dxspider-session.bin"))
        if (parse_spot(vx::decode_node_line(line), "n:1")) ++spots;
    EXPECT_EQ(spots, 4);
}

TEST(TelnetFilter, RefusesEveryOptionAndKeepsData) {
    std::string carry;
    // Every option request gets a refusal in the reply, and nothing reaches data.
    auto out = vx::telnet_filter(carry, "\xff\xfd\x01\xff\xfb\x03");
    EXPECT_EQ(out.reply, "\xff\xfc\x01\xff\xfe\x03");
    EXPECT_EQ(out.data, "");
    EXPECT_EQ(carry, "");

    // IAC IAC is a data byte; WONT/DONT, NOP, GA and a stray SE vanish unanswered.
    out = vx::telnet_filter(carry, "a\xff\xff" "b\xff\xfc\x01\xff\xfe\x01\xff\xf1\xff\xf9\xff\xf0" "c");
    EXPECT_EQ(out.data, "a\xff" "bc");
    EXPECT_EQ(out.reply, "");

    // A subnegotiation is skipped through its first IAC SE, 255 inside or not.
    out = vx::telnet_filter(carry, "x\xff\xfa\x18\x01\xff\xff\xf0y");
    EXPECT_EQ(out.data, "xy");
}

TEST(TelnetFilter, CommandsSplitAcrossReadsGiveTheSameResult) {
    const std::string stream =
        "W\xff\xfd\x18" "1\xff\xff" "A\xff\xfa\x1f\x02\x50\xff\xf0" "W\xff\xfb\x01\xff\xf9" "x\xff\xfa\x18\x01\xff";
    const std::string tail = "\xf0z\r\n";
    std::string carry;
    // The whole stream in a single read is the reference result for every split.
    auto whole = vx::telnet_filter(carry, stream + tail);
    ASSERT_EQ(whole.data, "W1\xff" "AWxz\r\n");
    ASSERT_EQ(whole.reply, "\xff\xfc\x18\xff\xfe\x01");
    const std::string all = stream + tail;
    // Every pair of cut points splits the input into three reads, some of them empty, so each
    // command is broken at each of its bytes.
    for (std::size_t cut1 = 0; cut1 <= all.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= all.size(); ++cut2) {
            std::string c, data, reply;
            for (auto part : {all.substr(0, cut1), all.substr(cut1, cut2 - cut1), all.substr(cut2)}) {
                auto o = vx::telnet_filter(c, part);
                // Data before an unfinished command is handed on at once.
                data += o.data;
                reply += o.reply;
            }
            EXPECT_EQ(data, whole.data) << cut1 << "/" << cut2;
            EXPECT_EQ(reply, whole.reply) << cut1 << "/" << cut2;
            // Once all bytes have arrived, nothing is left waiting in the carry.
            EXPECT_EQ(c, "");
        }
    }
    // Before its option byte arrives a request is not answered.
    std::string c;
    auto o = vx::telnet_filter(c, "ab\xff\xfd");
    EXPECT_EQ(o.data, "ab");
    EXPECT_EQ(o.reply, "");
    // The unfinished command waits in carry until its option byte comes.
    EXPECT_EQ(c, "\xff\xfd");
}

TEST(TelnetFilter, EndlessSubnegotiationCarriesAFewBytesOnly) {
    std::string carry;
    auto o = vx::telnet_filter(carry, "ok\xff\xfa\x18");
    EXPECT_EQ(o.data, "ok");
    const std::string junk(4096, 'j');
    // About four megabytes arrive inside a subnegotiation that never ends; carry must not grow
    // with them.
    for (int i = 0; i < 1000; ++i) {
        o = vx::telnet_filter(carry, junk);
        ASSERT_EQ(o.data, "");
        ASSERT_LE(carry.size(), 3u);
    }
    o = vx::telnet_filter(carry, "jj\xff");
    // A trailing byte 255 may begin the closing pair, so it is carried with the subnegotiation's
    // opening bytes until the next read shows what follows.
    EXPECT_EQ(carry, "\xff\xfa\xff");
    o = vx::telnet_filter(carry, "\xf0" "DX");
    EXPECT_EQ(o.data, "DX");
    EXPECT_EQ(carry, "");
}

TEST(LineAssembler, JoinsReadsAndCapsLongLines) {
    // Lines are capped at 16 bytes.
    vx::LineAssembler la(16);
    std::vector<std::string> lines;
    auto collect = [&](std::string_view l) { lines.emplace_back(l); };
    la.feed("DX de W1", collect);
    // A CR LF split across reads still ends up inside one line.
    la.feed("AW: 14\r", collect);
    la.feed("\nnext\nrest", collect);
    EXPECT_EQ(lines, (std::vector<std::string>{"DX de W1AW: 14\r\n", "next\n"}));
    // The four bytes of rest are held back until their line feed comes.
    EXPECT_EQ(la.pending(), 4u);

    lines.clear();
    // 100 000 bytes arrive without a line feed, and pending stays within the cap instead of
    // growing.
    for (int i = 0; i < 1000; ++i) la.feed(std::string(100, 'x'), collect);
    EXPECT_LE(la.pending(), 16u);
    la.feed("tail\nshort\n", collect);
    // The over-long line is cut to 16 bytes, rest plus twelve x, then ended. Everything past the
    // cap up to the next line feed, the word tail included, is dropped.
    EXPECT_EQ(lines, (std::vector<std::string>{"rest" + std::string(12, 'x') + "\n", "short\n"}));
}

TEST(NodeText, Decoding) {
    // Lines: 8-bit bytes read as ISO-8859-1, good UTF-8 kept.
    EXPECT_EQ(vx::decode_node_line("Jos\xe9 \xc3\xa9 \xe2\x82" "A"), "Jos\u00e9 \u00e9 \u00e2\u0082" "A");
    // Seen text: one U+FFFD per ill-formed piece.
    EXPECT_EQ(vx::utf8_lossy("Jos\xe9!"), "Jos\ufffd!");
    EXPECT_EQ(vx::utf8_lossy("\xe2\x82" "A\xf0\x9f"), "\ufffd" "A\ufffd");
    // Each of these five bytes gives its own replacement character.
    EXPECT_EQ(vx::utf8_lossy("\xc0\xaf\xed\xa0\x80"), "\ufffd\ufffd\ufffd\ufffd\ufffd");
    EXPECT_EQ(vx::utf8_lossy("\xf0\x9f\x93\xbb"), "\xf0\x9f\x93\xbb");
}

TEST(NodeText, SeenTextBoundKeepsTheLastThousandCharacters) {
    std::string ascii(2001, 'a');
    ascii.back() = 'z';
    // 2001 one-byte characters are cut to the last 1000, and the final z survives.
    vx::bound_seen_text(ascii);
    EXPECT_EQ(ascii.size(), 1000u);
    EXPECT_EQ(ascii.back(), 'z');

    std::string two_byte;
    for (int i = 0; i < 1000; ++i) two_byte += "\u00e9";
    vx::bound_seen_text(two_byte);  // 2000 bytes: not over the bound
    EXPECT_EQ(two_byte.size(), 2000u);
    two_byte = "x" + two_byte;
    vx::bound_seen_text(two_byte);
    // With 1001 characters the leading x is dropped, leaving 2000 bytes that begin with a whole
    // two-byte character. The bound counts characters, not bytes.
    EXPECT_EQ(two_byte.size(), 2000u);
    EXPECT_EQ(two_byte.substr(0, 2), "\u00e9");
}

TEST(NodeText, LoginPrompts) {
    // Every text in this list must count as a prompt and none in the next. The pairs Name: and
    // name, login: and log in show that close look-alikes must stay refused.
    for (const char* said : {"login: ", "LOGIN:", "Please enter your call: ", "Your callsign?", "Name: ", "\r\nCall"})
        EXPECT_TRUE(vx::seen_login_prompt(said)) << said;
    for (const char* said : {"Welcome to the node\r\n", "log in", "enter  your", "name"})
        EXPECT_FALSE(vx::seen_login_prompt(said)) << said;
}

TEST(NodeText, CloseMessages) {
    using namespace std::chrono;
    // With the flag true the message gives whole minutes, rounded down. 59 s gives 0 min and 3 min
    // 59 s gives 3 min; a negative duration also gives 0.
    EXPECT_EQ(vx::cluster_close_message("x", true, seconds(59)), "Connection closed by the cluster after 0 min");
    EXPECT_EQ(vx::cluster_close_message("x", true, seconds(3 * 60 + 59)),
              "Connection closed by the cluster after 3 min");
    EXPECT_EQ(vx::cluster_close_message("", true, -seconds(5)), "Connection closed by the cluster after 0 min");

    // With the flag false the message quotes the last line that is not blank, without its line
    // ending.
    EXPECT_EQ(vx::cluster_close_message("login: \r\nSorry W1AW, too many connections\r\n \r\n", false, seconds(1)),
              "Closed by the cluster: Sorry W1AW, too many connections");
    // Text that is blank or empty gives the message with no quote.
    EXPECT_EQ(vx::cluster_close_message(" \r\n\t", false, seconds(1)), "Connection closed by the cluster");
    EXPECT_EQ(vx::cluster_close_message("", false, seconds(1)), "Connection closed by the cluster");

    std::string long_line;
    for (int i = 0; i < 100; ++i) long_line += (i % 2 ? "\u00e9" : "a");
    std::string want;
    for (int i = 0; i < 90; ++i) want += (i % 2 ? "\u00e9" : "a");
    // Only the first 90 characters of the quoted line are kept, counted as characters, so no
    // two-byte character is ever split.
    EXPECT_EQ(vx::cluster_close_message("hello\n" + long_line + "\r\n", false, seconds(1)),
              "Closed by the cluster: " + want);
}
