/*
 * Tests the strict JSON parser and the typed readers that run on its tree. Parsed objects keep
 * every key in text order, duplicates included, and find returns the first match. Reader errors
 * are fixed sentences that name the kind and value found. Nesting is refused past kMaxJsonDepth,
 * which the expected message shows is 512, before any deep tree is built. Parse errors come back
 * as plain sentences. Each test parses first and reads second, so a reader only ever sees a JValue
 * the parser accepted.
 */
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
        // A plain function pointer; the captureless lambdas below convert to it. Each reader's
        // result is turned into "ok" or its error text.
        std::string (*read)(const vx::JValue&);
        const char* reason;
    };
    auto u16 = [](const vx::JValue& v) { auto r = vx::read_u16(v); return r ? std::string("ok") : r.error(); };
    auto i64 = [](const vx::JValue& v) { auto r = vx::read_i64(v); return r ? std::string("ok") : r.error(); };
    auto str = [](const vx::JValue& v) { auto r = vx::read_string(v); return r ? std::string("ok") : r.error(); };
    auto u64 = [](const vx::JValue& v) { auto r = vx::read_u64(v); return r ? std::string("ok") : r.error(); };
    // A number in exponent form counts as floating even when whole: 1e3 is reported as `1000.0`.
    // The i64 limits are exact: -9223372036854775808 is accepted and 9223372036854775808 refused.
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

TEST(JsonStrict, NestingIsLimitedBeforeAnythingDeepIsBuilt) {
    // Builds depth opening characters, then inner, then as many closing characters.
    auto nested = [](std::size_t depth, char open, const char* inner, char close) {
        return std::string(depth, open) + inner + std::string(depth, close);
    };
    // The deepest accepted text, arrays and objects alike.
    auto arrays = parse_strict(nested(vx::kMaxJsonDepth, '[', "1", ']'));
    ASSERT_TRUE(arrays) << arrays.error();
    std::string objects;
    // One {"a": per level, so kMaxJsonDepth objects reach the same depth as the arrays above.
    for (std::size_t i = 0; i < vx::kMaxJsonDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(vx::kMaxJsonDepth, '}');
    EXPECT_TRUE(parse_strict(objects));

    // One level more, and a million levels (which used to overflow the stack
    // when the tree was destroyed), are refused with one sentence.
    for (std::size_t depth : {vx::kMaxJsonDepth + 1, std::size_t(1'000'000)}) {
        // With an empty inner this is depth nested empty arrays. A depth of one more than the
        // limit and one of a million give the same sentence.
        auto deep = parse_strict(nested(depth, '[', "", ']'));
        ASSERT_FALSE(deep) << depth;
        EXPECT_EQ(deep.error(), "nested deeper than 512 levels");
        // Unclosed text stops at the limit too, before its end is seen.
        EXPECT_EQ(parse_strict(std::string(depth, '[')).error(), "nested deeper than 512 levels");
    }
    std::string mixed;
    // 600 levels, alternating objects and arrays and never closed. The refusal shows the limit
    // counts both kinds together.
    for (std::size_t i = 0; i < 600; ++i) mixed += i % 2 ? "[" : "{\"k\":";
    EXPECT_EQ(parse_strict(mixed).error(), "nested deeper than 512 levels");
}

TEST(JsonStrict, ParseErrorsAreSentencesWithoutTheExceptionTag) {
    // An exponent past double's range, a high surrogate with no low one after it, and text that
    // ends after a key's colon.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"hz":1e400})", "number overflow parsing '1e400'"},
        {R"({"call":"\ud800"})",
         "parse error at line 1, column 16: syntax error while parsing value - invalid string: surrogate "
         "U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {"{\"a\":", "parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; "
                    "expected '[', '{', or a literal"},
    };
    for (const auto& [text, error] : cases) {
        auto v = parse_strict(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error(), error) << text;
    }
}
