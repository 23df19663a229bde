// The SmartSDR line protocol: what each line from the radio does to the
// picture of the radio, the replies to numbered commands, and the command
// texts the client writes.
#include <gtest/gtest.h>

#include <limits>

#include "vx/flex.h"

using vx::FlexPicture;
using vx::FlexReply;

namespace {

FlexPicture with_slice0(std::string_view status) {
    FlexPicture p;
    p.apply("S2A4F81C3|slice 0 in_use=1 RF_frequency=14.074000 mode=DIGU");
    p.apply(status);
    return p;
}

}  // namespace

TEST(FlexLines, VersionHandleAndSliceStatus) {
    FlexPicture p;
    p.apply("V3.4.35.2\r\n");
    p.apply("H2A4F81C3");
    p.apply("S2A4F81C3|slice 0 in_use=1 RF_frequency=14.074000 mode=DIGU\r");
    EXPECT_EQ(p.version, "3.4.35.2");
    EXPECT_EQ(p.handle, "2A4F81C3");
    ASSERT_EQ(p.slices.size(), 1u);
    EXPECT_EQ(p.slices.at(0), (vx::FlexSlice{"DATA-U", 14074000}));

    // A slice that is closed goes away; one that is only named comes empty.
    p.apply("S2A4F81C3|slice 0 in_use=0");
    EXPECT_TRUE(p.slices.empty());
    p.apply("S2A4F81C3|  slice +3  ");
    EXPECT_EQ(p.slices.at(3), (vx::FlexSlice{"", 0}));
}

TEST(FlexLines, SliceFieldsAndLinesThatAreIgnored) {
    struct Case {
        const char* line;
        vx::FlexSlice slice0;  // after the line, starting from 14.074 MHz DATA-U
    };
    const Case cases[] = {
        {"S1|slice 0 RF_frequency=7.0741235", {"DATA-U", 7074124}},   // half a hertz, away from zero
        {"S1|slice 0 RF_frequency=7.0741234", {"DATA-U", 7074123}},
        {"S1|slice 0 RF_frequency=abc", {"DATA-U", 14074000}},        // unreadable: kept
        {"S1|slice 0 RF_frequency=nan", {"DATA-U", 14074000}},
        {"S1|slice 0 RF_frequency=", {"DATA-U", 14074000}},
        {"S1|slice 0 RF_frequency=-1.5", {"DATA-U", 0}},
        {"S1|slice 0 RF_frequency=1e30", {"DATA-U", std::numeric_limits<std::uint64_t>::max()}},
        {"S1|slice 0 mode=usb", {"USB", 14074000}},
        {"S1|slice 0 mode=digl RF_frequency=3.573", {"DATA-L", 3573000}},
        {"S1|slice 0 mode=RTTY mode=CW", {"CW", 14074000}},          // the later word wins
        {"S1|slice 0 in_use=00", {"DATA-U", 14074000}},              // only "0" closes it
        {"S1|slice 0\u00a0RF_frequency=1.0", {"DATA-U", 14074000}},   // the index ends at an ASCII blank only
        {"S1|Slice 0 mode=CW", {"DATA-U", 14074000}},
        {"S1|slice 256 mode=CW", {"DATA-U", 14074000}},
        {"S1|slice x mode=CW", {"DATA-U", 14074000}},
        {"S1 slice 0 mode=CW", {"DATA-U", 14074000}},                // no bar
        {"S|slice 0 mode=CW", {"CW", 14074000}},                     // the handle is not examined
        {"X1|slice 0 mode=CW", {"DATA-U", 14074000}},
        {"", {"DATA-U", 14074000}},
    };
    for (const auto& c : cases) {
        auto p = with_slice0(c.line);
        ASSERT_TRUE(p.slices.contains(0)) << c.line;
        EXPECT_EQ(p.slices.at(0), c.slice0) << c.line;
    }
}

TEST(FlexLines, InterlockState) {
    const std::pair<const char*, bool> cases[] = {
        {"S1|interlock state=TRANSMITTING tx_client_handle=0x1", true},
        {"S1|interlock state=READY", false},
        {"S1|interlock state=transmitting", true},
        {"S1|interlock state=TRANSMITTING_X", false},
    };
    for (auto [line, tx] : cases) {
        FlexPicture p;
        p.apply(line);
        EXPECT_EQ(p.transmitting(), tx) << line;
    }
    // An interlock line without a state keeps the last one.
    FlexPicture p;
    p.apply("S1|interlock state=TRANSMITTING");
    p.apply("S1|interlock tx_delay=40 time out=0");
    EXPECT_TRUE(p.transmitting());
}

TEST(FlexLines, RepliesAreKeptOnlyForAwaitedCommands) {
    struct Case {
        const char* line;
        const char* outcome;  // "ok:{message}" or the refusal; empty when no reply is kept
    };
    const Case cases[] = {
        {"R7|0|", "ok:"},
        {"R7|0", "ok:"},
        {"R7|00000000|done", "ok:done"},
        {"R+7| 0 |x", "ok:x"},
        {"R7|50000015|Unknown command", "the FlexRadio refused 'xmit 1': Unknown command"},
        {"R7|5000002d|", "the FlexRadio refused 'xmit 1' (code 5000002D)"},
        {"R7|2D|", "the FlexRadio refused 'xmit 1' (code 0000002D)"},
        {"R7|1|a|b", "the FlexRadio refused 'xmit 1': a|b"},
        // A code that is not hexadecimal is a refusal, not a success.
        {"R7|zz|", "the FlexRadio refused 'xmit 1' (unreadable code 'zz')"},
        {"R7|-1|", "the FlexRadio refused 'xmit 1' (unreadable code '-1')"},
        {"R7|100000000|", "the FlexRadio refused 'xmit 1' (unreadable code '100000000')"},
        {"R7", "the FlexRadio refused 'xmit 1' (unreadable code '')"},
        {"R7|zz|busy", "the FlexRadio refused 'xmit 1': busy"},
        // Lines whose number is not one are ignored.
        {"Rx|0|", ""},
        {"R 7|0|", ""},
        {"R-7|0|", ""},
        {"R|0|", ""},
        {"R4294967303|0|", ""},
    };
    for (const auto& c : cases) {
        FlexPicture p;
        p.awaited = {7};
        p.apply(c.line);
        if (!*c.outcome) {
            EXPECT_TRUE(p.replies.empty()) << c.line;
            continue;
        }
        ASSERT_TRUE(p.replies.contains(7)) << c.line;
        auto r = vx::flex_reply_outcome("xmit 1", p.replies.at(7));
        EXPECT_EQ(r ? "ok:" + *r : r.error(), c.outcome) << c.line;
    }

    // NUL padding before a line (as some servers send after each reply).
    FlexPicture padded;
    padded.awaited = {2};
    padded.apply(std::string("\0\0\0\0R2|0\n", 9));
    EXPECT_TRUE(padded.replies.contains(2));

    // Replies nobody waits for are not kept.
    FlexPicture p;
    p.awaited = {3};
    for (int i = 0; i < 1000; ++i) p.apply("R" + std::to_string(i + 10) + "|0|");
    p.apply("R3|0|");
    EXPECT_EQ(p.replies.size(), 1u);
}

TEST(FlexLines, GreetingWithGluedAndMalformedLines) {
    // The opening lines of a real server, glued statuses included.
    FlexPicture p;
    p.apply("V1.4.0.0");
    p.apply("H2FFEDF06.M10000001|Client connected from IP 10.1.10.102");
    p.apply("S2FFEDF06|radio slices=0 panadapters=0 mf_enable=1.S2FFEDF06|radio filter_sharpness VOICE level=2");
    p.apply("S2FFEDF06|interlock acc_txreq_enable=0 tx1_enabled=1 time out=0");
    EXPECT_EQ(p.version, "1.4.0.0");
    EXPECT_EQ(p.handle, "2FFEDF06.M10000001|Client connected from IP 10.1.10.102");
    EXPECT_TRUE(p.slices.empty());
    EXPECT_EQ(p.interlock_state, "");
}

TEST(FlexText, KeyValuesModesAndFrequencies) {
    auto kv = vx::parse_key_values("a=1  b=2\u00a0c=3\tlone e==f a=9 =x");
    const std::map<std::string, std::string> want = {{"a", "9"}, {"b", "2"}, {"c", "3"}, {"e", "=f"}, {"", "x"}};
    EXPECT_EQ(kv, want);

    const std::pair<const char*, const char*> modes[] = {
        {"usb", "USB"}, {"DIGU", "DATA-U"}, {"digl", "DATA-L"}, {"RTTY", "RTTY"}, {"", ""}, {"DIGU2", "DIGU2"}};
    for (auto [in, out] : modes) EXPECT_EQ(vx::flex_mode_name(in), out) << in;

    const std::pair<std::uint64_t, const char*> mhz[] = {
        {14074000, "14.074000"}, {7030000, "7.030000"}, {0, "0.000000"}, {7, "0.000007"},
        {1296000001, "1296.000001"}, {std::numeric_limits<std::uint64_t>::max(), "18446744073709.551615"}};
    for (auto [hz, text] : mhz) {
        EXPECT_EQ(vx::flex_mhz_text(hz), text);
        EXPECT_EQ(vx::flex_mhz_to_hz(text), hz);
    }
    EXPECT_EQ(vx::flex_command_line(3, "slice tune 0 14.074000"), "C3|slice tune 0 14.074000\n");
}
