#include <gtest/gtest.h>

#include "vx/text.h"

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
