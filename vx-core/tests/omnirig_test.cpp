// The OmniRig bridge's replies: "STAT" lines, "OK" and "ERR" answers, the
// "INIT" answer, and the Mode values of the modes an operator sets.
#include <gtest/gtest.h>

#include "vx/omnirig.h"

using namespace vx;

namespace {

// The state as text, or the error.
std::string stat_text(std::string_view reply) {
    // Renders a parsed STAT reply as one line of text, so every case compares against one expected
    // string. On failure the error text is returned instead, so success and failure share one
    // comparison.
    auto s = omnirig_stat_reply(reply);
    if (!s) return s.error();
    return std::string(s->online ? "online " : "offline ") + std::to_string(s->freq_hz) + " " + s->mode +
           (s->tx ? " tx" : " rx") + " [" + s->detail + "]";
}

}  // namespace

TEST(OmniRigLines, StatReplies) {
    // Each pair is a raw reply and its expected rendering. Leading fields may be padded with
    // spaces or tabs and may carry a sign. A frequency of -1 renders as 0, and a mode without a
    // name prints as ?. Tabs and underscores in the detail become spaces, and a trailing blank is
    // dropped, but a trailing underscore stays as a space. Too few fields, lowercase stat, an
    // empty line or a bare ERR are all unexpected replies.
    const std::pair<const char*, const char*> cases[] = {
        {"STAT 4 14074000 33554432 4194304 Rig_ok", "online 14074000 USB tx [Rig ok]"},
        {"STAT 2 7030000 16777216 2097152", "offline 7030000 CW-R rx []"},
        {"STAT  +4\t-1 0 0 Rig is\tnot_responding ", "online 0 ? rx [Rig is not responding]"},
        {"STAT 4 3573000 50331648 0 x", "online 3573000 ? rx [x]"},
        {"STAT 4 50313000 134217728 0 a_b_", "online 50313000 DATA-U rx [a b ]"},
        {"STAT 4 1 1073741824 0", "online 1 FM rx []"},
        {"STAT x 14074000 0 0 ok", "bad number in OmniRig reply: STAT x 14074000 0 0 ok"},
        {"STAT 4 14074000 0x10 0", "bad number in OmniRig reply: STAT 4 14074000 0x10 0"},
        {"STAT 4 99999999999999999999 0 0", "bad number in OmniRig reply: STAT 4 99999999999999999999 0 0"},
        {"STAT 4 +-5 0 0", "bad number in OmniRig reply: STAT 4 +-5 0 0"},
        {"STAT 4 14074000 0", "unexpected OmniRig reply: STAT 4 14074000 0"},
        {"stat 4 1 0 0", "unexpected OmniRig reply: stat 4 1 0 0"},
        {"ERR Rig is not responding", "OmniRig: Rig is not responding"},
        {"ERR", "unexpected OmniRig reply: ERR"},
        {"", "unexpected OmniRig reply: "},
    };
    // Streaming the reply after the check names the failing case in the test output.
    for (auto [reply, want] : cases) EXPECT_EQ(stat_text(reply), want) << reply;
}

TEST(OmniRigLines, AnswersToRequestsAndToInit) {
    // Only an exact OK is success. An ERR with text gets the OmniRig prefix, and anything else, a
    // bare ERR included, comes back unchanged as the error.
    const std::pair<const char*, const char*> oks[] = {
        {"OK", ""},
        {"ERR unknown command", "OmniRig: unknown command"},
        {"OKAY", "OKAY"},
        {"ok", "ok"},
        {"ERR", "ERR"},
    };
    for (auto [reply, want] : oks) {
        auto got = omnirig_ok_reply(reply);
        // Success maps to an empty string, so a success case is written with "" as its
        // expectation.
        EXPECT_EQ(got ? "" : got.error(), want) << reply;
    }

    // The name after OK has underscores turned into spaces and surrounding blanks trimmed, and a
    // bare OK gives an empty name. A line that is neither OK nor ERR is reported as something the
    // bridge said.
    const std::pair<const char*, const char*> inits[] = {
        {"OK IC-7300_(Rig_1)", "IC-7300 (Rig 1)"},
        {"OK", ""},
        {"OK  FT-991 ", "FT-991"},
        {"ERR Class not registered", "OmniRig: Class not registered"},
        {"Windows PowerShell", "OmniRig bridge said: Windows PowerShell"},
    };
    for (auto [reply, want] : inits) {
        auto got = omnirig_init_reply(reply);
        EXPECT_EQ(got ? *got : got.error(), want) << reply;
    }

    // Only the exact upper-case names listed here map to a value; DATA-U, lowercase usb and the
    // empty string give none.
    const std::pair<const char*, std::optional<std::int64_t>> modes[] = {
        {"USB", 33554432}, {"LSB", 67108864},    {"CW", 8388608},
        {"AM", 536870912}, {"FM", 1073741824},   {"DATA-U", std::nullopt},
        {"usb", std::nullopt}, {"", std::nullopt},
    };
    for (auto [mode, want] : modes) EXPECT_EQ(omnirig_mode_value(mode), want) << mode;
}
