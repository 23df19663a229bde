// rigctld's reply lines: frequencies as numbers, and the replies to reads
// and set commands.
#include <gtest/gtest.h>

#include "vx/rigctld.h"

using namespace vx;

// Text is read as a decimal number and cut to whole hertz: 14074000.9 gives 14074000, negatives
// and nan give 0, exponents are accepted, and values past the 64-bit range saturate at UINT64_MAX.
// Empty text, a trailing unit, a doubled sign or hex give no number.
TEST(RigctldLines, FrequencyNumbers) {
    const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
        {"14074000.000000", 14074000},
        {"14074000.9", 14074000},
        {"-5", 0},
        {"0", 0},
        {"+7000000", 7000000},
        {"1.4074e7", 14074000},
        {"nan", 0},
        {"1e30", UINT64_MAX},
        {"18446744073709551615.0", UINT64_MAX},
        {"1e-400", 0},
        {"1e400", UINT64_MAX},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"14074000 Hz", std::nullopt},
        {"+-5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (auto [text, hz] : numbers) EXPECT_EQ(rigctld_freq_hz(text), hz) << text;
}

TEST(RigctldLines, RepliesToReadsAndSettings) {
    // A frequency read gives the parsed number; an RPRT line, with or without a code, gives an
    // error quoting it, and any other text is reported as unexpected.
    const std::pair<const char*, const char*> freqs[] = {
        {"14074000.000000", "14074000"},
        {"RPRT -11", "rigctld could not read the frequency (RPRT -11)"},
        {"RPRT", "rigctld could not read the frequency (RPRT)"},
        {"VFOA", "unexpected frequency reply: VFOA"},
    };
    for (auto [line, want] : freqs) {
        auto got = rigctld_freq_reply(line);
        EXPECT_EQ(got ? std::to_string(*got) : got.error(), want) << line;
    }

    const std::pair<const char*, const char*> modes[] = {
        {"PKTUSB", "PKTUSB"},
        {"RPRT -11", "rigctld could not read the mode (RPRT -11)"},
    };
    for (auto [line, want] : modes) {
        auto got = rigctld_mode_reply(line);
        EXPECT_EQ(got ? *got : got.error(), want) << line;
    }

    // Only exactly 'RPRT 0' counts as success: 'RPRT 00' is still a rejection, a bare RPRT or a
    // number is unexpected, and every error quotes the command sent.
    const std::pair<const char*, const char*> sets[] = {
        {"RPRT 0", ""},
        {"RPRT -1", "rigctld rejected 'F 14074000' (RPRT -1)"},
        {"RPRT", "unexpected rigctld reply to 'F 14074000': RPRT"},
        {"RPRT 00", "rigctld rejected 'F 14074000' (RPRT 00)"},
        {"14074000", "unexpected rigctld reply to 'F 14074000': 14074000"},
    };
    for (auto [line, want] : sets) {
        auto got = rigctld_set_reply("F 14074000", line);
        EXPECT_EQ(got ? "" : got.error(), want) << line;
    }
}
