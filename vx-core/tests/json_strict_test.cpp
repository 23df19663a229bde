#include <gtest/gtest.h>

#include "vx/json_strict.h"

using vx::parse_strict;

TEST(JsonStrict, KeepsDuplicateKeysAndOrder) {
    auto v = parse_strict(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->obj.size(), 3u);
    EXPECT_EQ(v->obj[0].first, "b");
    EXPECT_EQ(v->obj[2].first, "b");
    EXPECT_EQ(v->find("b")->u, 1u);
}

TEST(JsonStrict, RejectsBrokenText) {
    EXPECT_FALSE(parse_strict("{\"a\":"));
    EXPECT_FALSE(parse_strict("[1,]"));
    EXPECT_FALSE(parse_strict(""));
}

TEST(JsonStrict, ReasonsNameWhatWasFound) {
    struct Case {
        const char* json;
        std::string (*read)(const vx::JValue&);
        const char* reason;
    };
    auto u16 = [](const vx::JValue& v) { auto r = vx::read_u16(v); return r ? std::string("ok") : r.error(); };
    auto i64 = [](const vx::JValue& v) { auto r = vx::read_i64(v); return r ? std::string("ok") : r.error(); };
    auto str = [](const vx::JValue& v) { auto r = vx::read_string(v); return r ? std::string("ok") : r.error(); };
    auto u64 = [](const vx::JValue& v) { auto r = vx::read_u64(v); return r ? std::string("ok") : r.error(); };
    const Case cases[] = {
        {"70000", u16, "invalid value: integer `70000`, expected u16"},
        {"\"7300\"", u16, "invalid type: string \"7300\", expected u16"},
        {"-1", u16, "invalid value: integer `-1`, expected u16"},
        {"65535", u16, "ok"},
        {"1.0", i64, "invalid type: floating point `1.0`, expected i64"},
        {"1e3", i64, "invalid type: floating point `1000.0`, expected i64"},
        {"0.5", i64, "invalid type: floating point `0.5`, expected i64"},
        {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64"},
        {"-9223372036854775808", i64, "ok"},
        {"\"12\"", i64, "invalid type: string \"12\", expected i64"},
        {"null", str, "invalid type: null, expected a string"},
        {"true", str, "invalid type: boolean `true`, expected a string"},
        {"[]", str, "invalid type: sequence, expected a string"},
        {"{}", str, "invalid type: map, expected a string"},
        {"18446744073709551615", u64, "ok"},
        {"-5", u64, "invalid value: integer `-5`, expected u64"},
    };
    for (const auto& c : cases) {
        auto v = parse_strict(c.json);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(c.read(*v), c.reason) << c.json;
    }
}
