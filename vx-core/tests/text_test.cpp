/*
 * Tests the vx text helpers: trimming and splitting at Unicode white space, UTF-8 validation,
 * shortest float text and exact decimal-to-integer rounding. Each test only compares vx results
 * against fixed expected values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vx/text.h"

// Invalid bytes such as 0xff stay as content; only white space code points are removed, and an
// all-space input becomes empty.
TEST(Text, TrimRemovesUnicodeSpaceOnly) {
    EXPECT_EQ(vx::trim_ws("  a b \r\n"), "a b");
    EXPECT_EQ(vx::trim_ws("\u3000\u00a0DL1ABC\u2029"), "DL1ABC");
    EXPECT_EQ(vx::trim_ws("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // zero-width space is not white space
    EXPECT_EQ(vx::trim_ws(" \xff "), "\xff");
    EXPECT_EQ(vx::trim_ws(" \t "), "");
    EXPECT_EQ(vx::trim_ws("é "), "é");
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(vx::valid_utf8("Grüße 日本"));
    EXPECT_FALSE(vx::valid_utf8("\xc3"));
    EXPECT_FALSE(vx::valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(vx::valid_utf8("\xc0\xaf"));      // overlong
}

TEST(Text, ShortestFloat) {
    EXPECT_EQ(vx::f32_text(0.1f), "0.1");
    EXPECT_EQ(vx::f32_text(12.5f), "12.5");
    EXPECT_EQ(vx::f32_text(0.0f), "0");
}

// A stray 0xff stays inside its token instead of splitting it, and all-space input gives no
// tokens.
TEST(Text, SplitAtUnicodeSpace) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(vx::split_ws("  STAT 4\t\t14074000\u00a0x  "), (V{"STAT", "4", "14074000", "x"}));
    EXPECT_EQ(vx::split_ws(" \u3000 "), V{});
    EXPECT_EQ(vx::split_ws("a\xff b"), (V{"a\xff", "b"}));
}

TEST(Text, DecimalToWholeNumberExactly) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* text;
        int shift;
        std::optional<std::uint64_t> want;
    };
    // The shift moves the decimal point right, then halves round up, with the text read exactly:
    // "7.0741235" at 6 is 7074123.5, giving 7074124. Negatives clamp to 0, values past the 64-bit
    // maximum clamp to kMax, and malformed text, including spaces or units, gives nullopt.
    const Case cases[] = {
        {"14074000", 0, 14074000},
        {"14074000.6", 0, 14074001},
        {"14074000.5", 0, 14074001},
        {"14074000.4999", 0, 14074000},
        {"7.0741235", 6, 7074124},  // the binary double of this lies below the half
        {"7.0741234999", 6, 7074123},
        {"+1.4074e1", 6, 14074000},
        {"1.4074E+7", 0, 14074000},
        {"140740000e-1", 0, 14074000},
        {".5", 0, 1},
        {"5.", 0, 5},
        {"0.4", 0, 0},
        {"000000000000000000000000000012", 0, 12},
        {"-0.4", 0, 0},
        {"-5", 0, 0},
        {"-1e400", 0, 0},
        {"18446744073709551615", 0, kMax},
        {"18446744073709551615.5", 0, kMax},
        {"18446744073709551616", 0, kMax},
        {"1e30", 0, kMax},
        {"1e999999999999", 0, kMax},
        {"1e-999999999999", 0, 0},
        {"0.0000000000000000000000000000009", 30, 1},
        {"", 0, std::nullopt},
        {".", 0, std::nullopt},
        {"1e", 0, std::nullopt},
        {"nan", 0, std::nullopt},
        {"inf", 0, std::nullopt},
        {"0x10", 0, std::nullopt},
        {" 5", 0, std::nullopt},
        {"5 Hz", 0, std::nullopt},
        {"+-5", 0, std::nullopt},
        {"1,5", 0, std::nullopt},
    };
    // Each failure prints its input and shift, since all cases share one loop.
    for (const auto& c : cases) EXPECT_EQ(vx::decimal_to_u64(c.text, c.shift), c.want) << c.text << " @" << c.shift;
}
