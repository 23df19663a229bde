// The pieces every ADIF writer is built from: the length units, the header,
// and the date, time and frequency forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "vx/adif.h"

using vx::adif::Unit;

TEST(AdifField, LengthCountsInTheWritersUnit) {
    struct Case {
        const char* value;
        std::size_t chars, bytes, utf16;
    };
    const Case cases[] = {
        {"W1AW", 4, 4, 4},
        {"K\xc3\xb6ln", 4, 5, 4},          // o with diaeresis: two bytes, one character
        {"\xe2\x82\xac" "5", 2, 4, 2},         // euro sign: three bytes, one UTF-16 unit
        {"a\xf0\x9f\x93\xbb", 2, 5, 3},    // radio emoji: four bytes, a surrogate pair
        // Bytes that are no UTF-8 count as written: each ill-formed sequence
        // is one U+FFFD (three bytes).
        {"\xff\xfe", 2, 6, 2},
        {"\xed\xa0\x80Z", 4, 10, 4},                    // a surrogate's bytes: three sequences
        {"\xe2\x82", 1, 3, 1},                            // a sequence cut short: one
        {"a note that is longer\xc3", 22, 24, 22},       // past the inline count
        {"Spasibo \xd0\xa1\xd0\x9f\xd0\x91 \xf0\x9f\x93\xbb", 13, 19, 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx::adif::length(c.value, Unit::Chars), c.chars) << c.value;
        EXPECT_EQ(vx::adif::length(c.value, Unit::Bytes), c.bytes) << c.value;
        EXPECT_EQ(vx::adif::length(c.value, Unit::Utf16), c.utf16) << c.value;
    }
    std::string out;
    vx::adif::field(out, "NAME", "Zo\xc3\xab", Unit::Chars, " ");
    vx::adif::field(out, "QTH", "", Unit::Chars, " ");  // an empty value is left out, separator too
    vx::adif::field(out, "name", "Zo\xc3\xab", Unit::Bytes);
    vx::adif::field(out, "qth", "\xf0\x9f\x93\xbb", Unit::Utf16);
    vx::adif::field(out, "call", "\xed\xa0\x80Z", Unit::Chars);  // written as counted
    EXPECT_EQ(out, "<NAME:3>Zo\xc3\xab <name:4>Zo\xc3\xab<qth:2>\xf0\x9f\x93\xbb"
                   "<call:4>\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdZ");
}

TEST(AdifHeader, TextFieldsAndEnd) {
    EXPECT_EQ(vx::adif::header("ZOR log", {{"adif_ver", "3.1.0"}, {"programid", "ZOR"}}, "<eoh>\n"),
              "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n");
    EXPECT_EQ(vx::adif::header("Morvane Dashboard log", {}, "<eoh>\n"), "Morvane Dashboard log\n<eoh>\n");
}

TEST(AdifDateTime, FloorDivisionAndCalendar) {
    struct Case {
        std::int64_t ms;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {0, "19700101", "000000"},
        {999, "19700101", "000000"},
        {-1, "19691231", "235959"},
        {-86'400'000, "19691231", "000000"},
        {951'782'400'000, "20000229", "000000"},   // leap day of a 400-year leap year
        {4'102'444'799'000, "20991231", "235959"},
        {-62'135'596'800'000, "00010101", "000000"},
        // The years 0000 to 9999 and no others: past them, no date and no time.
        {-62'167'219'200'000, "00000101", "000000"},
        {253'402'300'799'999, "99991231", "235959"},
        {-62'167'219'200'001, "", ""},
        {253'402'300'800'000, "", ""},
        {std::numeric_limits<std::int64_t>::max(), "", ""},
        {std::numeric_limits<std::int64_t>::min(), "", ""},
    };
    for (const auto& c : cases) {
        auto [d, t] = vx::adif::date_time_ms(c.ms);
        EXPECT_EQ(d, c.date) << c.ms;
        EXPECT_EQ(t, c.time) << c.ms;
    }
}

TEST(AdifFrequency, SixDecimalsInMegahertz) {
    EXPECT_EQ(vx::adif::mhz_text(14.074), "14.074000");
    EXPECT_EQ(vx::adif::mhz_text(7000001 / 1e6), "7.000001");
    EXPECT_EQ(vx::adif::mhz_text(0), "0.000000");
    EXPECT_EQ(vx::adif::mhz_text(1e300).size(), 308u);  // written out in full
}

TEST(AdifMode, ModesFiledAsSubmodesAreWrittenAsTheirPair) {
    struct Case {
        const char* stored;
        const char* mode;
        const char* submode;
    };
    const Case cases[] = {
        {"FT4", "MFSK", "FT4"},   {"JS8", "MFSK", "JS8"},  {"Q65", "MFSK", "Q65"}, {"PSK31", "PSK", "PSK31"},
        {"PSK63", "PSK", "PSK63"}, {"FT8", "FT8", ""},      {"SSB", "SSB", ""},     {"MFSK", "MFSK", ""},
        {"USB", "USB", ""},        {"ft4", "ft4", ""},      {"", "", ""},
    };
    for (const auto& c : cases) {
        auto p = vx::adif::mode_pair(c.stored);
        EXPECT_EQ(p.mode, c.mode) << c.stored;
        EXPECT_EQ(p.submode, c.submode) << c.stored;
    }
}

// Every layout the core writes records in, through the one record writer:
// the length unit, the separator after each field and the record's end.
TEST(AdifRecord, LayoutsDifferOnlyInTheirParameters) {
    struct Case {
        vx::adif::Layout layout;
        const char* expected;
        const char* stored;  // a value stored as bytes that are no UTF-8
    };
#define FFFD "\xef\xbf\xbd"
    const Case cases[] = {
        {{Unit::Chars, " ", "<EOR>\n"}, "<CALL:4>W1AW <NAME:3>Zo\xc3\xab <EOR>\n",  // the log export
         "<CALL:2>W1 <NAME:4>" FFFD FFFD FFFD "Z <QTH:4>K" FFFD "ln <EOR>\n"},
        {{Unit::Bytes, "", "<eor>"}, "<CALL:4>W1AW<NAME:4>Zo\xc3\xab<eor>",  // an upload
         "<CALL:2>W1<NAME:10>" FFFD FFFD FFFD "Z<QTH:6>K" FFFD "ln<eor>"},
        {{Unit::Chars, "", "<eor>\n"}, "<CALL:4>W1AW<NAME:3>Zo\xc3\xab<eor>\n",  // a sibling's log
         "<CALL:2>W1<NAME:4>" FFFD FFFD FFFD "Z<QTH:4>K" FFFD "ln<eor>\n"},
        {{Unit::Utf16, " ", "<EOR>"}, "<CALL:4>W1AW <NAME:3>Zo\xc3\xab <EOR>",
         "<CALL:2>W1 <NAME:4>" FFFD FFFD FFFD "Z <QTH:4>K" FFFD "ln <EOR>"},
    };
#undef FFFD
    for (const auto& c : cases) {
        std::string out = "head ";
        // Empty values are left out with their separator; order is as given.
        vx::adif::record(out, c.layout, {{"CALL", "W1AW"}, {"QTH", ""}, {"NAME", "Zo\xc3\xab"}});
        EXPECT_EQ(out, std::string("head ") + c.expected);
        // Each ill-formed sequence is written as U+FFFD and the length counts
        // the value as written, so a reader takes exactly the value.
        std::string bad;
        vx::adif::record(bad, c.layout, {{"CALL", "W1"}, {"NAME", "\xed\xa0\x80Z"}, {"QTH", "K\xf6ln"}});
        EXPECT_EQ(bad, c.stored);
    }
    std::string none;
    vx::adif::record(none, {Unit::Chars, " ", "<EOR>\n"}, {{"CALL", ""}});
    EXPECT_EQ(none, "<EOR>\n");
}

// The export writes frequencies from whole hertz; the text must be the one
// the double form gives, for every value it takes that path for.
TEST(AdifFrequency, WholeHertzGiveTheSameTextAsTheDoubleForm) {
    std::vector<std::int64_t> hz = {0,           1,           5,           499'999,         500'000,
                                    999'999,     1'000'000,   7'000'001,   14'074'000,      10'368'100'000,
                                    -1,          -14'074'000, 999'999'999'999'999, 1'000'000'000'000'000,
                                    INT64_MAX,   INT64_MIN};
    std::uint64_t x = 88172645463325252ull;  // xorshift: many values across the range
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        hz.push_back(static_cast<std::int64_t>(x % (i % 2 ? 1'000'000'000'000'000ull : 100'000'000'000ull)));
    }
    for (auto v : hz) EXPECT_EQ(vx::adif::hz_mhz_text(v), vx::adif::mhz_text(static_cast<double>(v) / 1e6)) << v;
}
