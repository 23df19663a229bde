/*
 * Checks how read_cat_config turns a strictly parsed JSON value into a CatConfig. A lone kind
 * fills every other member with its default, every member given is kept as read even at the edge
 * of its range, and a refused document yields the reader's exact reason text. Each test passes
 * text through read and compares members or the error.
 */
#include <gtest/gtest.h>

#include "cat/cat_config.h"

using namespace zr;

namespace {
// Every text used here is valid JSON, so the parse expectation only guards the test's own input;
// the config reader alone decides acceptance.
std::expected<CatConfig, std::string> read(const char* text) {
    auto v = vx::parse_strict(text);
    EXPECT_TRUE(v) << text;
    return read_cat_config(*v);
}
}  // namespace

TEST(CatConfig, OnlyKindTakesEveryDefault) {
    auto c = read(R"({"kind":"rigctld"})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->kind, "rigctld");
    EXPECT_EQ(c->rigctld_host, "127.0.0.1");
    EXPECT_EQ(c->rigctld_port, 4532);
    EXPECT_EQ(c->omnirig_rig, 1);
    EXPECT_EQ(c->poll_s, 2.0);
    EXPECT_EQ(c->flex_host, "");
    EXPECT_EQ(c->flex_slice, 0);
    EXPECT_TRUE(c->flex_dax);
    EXPECT_EQ(c->flrig_host, "127.0.0.1");
    EXPECT_EQ(c->flrig_port, 12345);
    EXPECT_EQ(c->serial_port, "");
    EXPECT_EQ(c->baud, 19200u);
    EXPECT_EQ(c->civ_address, "");
    EXPECT_EQ(c->serial_ptt, "cat");
}

// The extra connection member is accepted, and empty strings, a zero port, padded text and the u16
// and u32 maxima (65535, 4294967295) all pass unchanged.
TEST(CatConfig, AllMembersAsThePageSendsThemAndValuesKeptAsRead) {
    auto c = read(R"({"connection":"rigctld","kind":"","rigctld_host":"","rigctld_port":0,"omnirig_rig":9,
        "poll_s":1,"flex_host":"10.0.0.5","flex_slice":200,"flex_dax":false,"flrig_host":"h","flrig_port":65535,
        "serial_port":" COM3 ","baud":4294967295,"civ_address":"94","serial_ptt":"rts"})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->kind, "");
    EXPECT_EQ(c->rigctld_host, "");
    EXPECT_EQ(c->rigctld_port, 0);
    EXPECT_EQ(c->omnirig_rig, 9);  // limits belong to the back ends
    EXPECT_EQ(c->poll_s, 1.0);
    EXPECT_EQ(c->flex_slice, 200);
    EXPECT_FALSE(c->flex_dax);
    EXPECT_EQ(c->flrig_port, 65535);
    EXPECT_EQ(c->serial_port, " COM3 ");
    EXPECT_EQ(c->baud, 4294967295u);
    EXPECT_EQ(c->civ_address, "94");
    EXPECT_EQ(c->serial_ptt, "rts");
}

// Ranges are enforced per type: 70000 exceeds u16, -1 is below u8 and 4294967296 is one past u32.
// Missing kind is reported even when other members are present, a repeated key is refused, and a
// top-level value that is not an object is refused.
TEST(CatConfig, RefusalsCarryTheReadersReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {R"({})", "missing field `kind`"},
        {R"({"rigctld_port":4532})", "missing field `kind`"},
        {R"({"kind":"rigctld","rigctld_port":4532.5})", "invalid type: floating point `4532.5`, expected u16"},
        {R"({"kind":"rigctld","rigctld_port":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"kind":"omnirig","omnirig_rig":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"flex","flex_dax":null})", "invalid type: null, expected a boolean"},
        {R"({"kind":"rigctld","poll_s":"0.3"})", "invalid type: string \"0.3\", expected f64"},
        {R"({"kind":5})", "invalid type: integer `5`, expected a string"},
        {R"({"kind":"icom","baud":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"rigctld","kind":"flrig"})", "duplicate field `kind`"},
        {R"("rigctld")", "invalid type: string \"rigctld\", expected struct CatConfig"},
        {R"(null)", "invalid type: null, expected struct CatConfig"},
    };
    // ASSERT_FALSE ends the loop at the first case that parses, so the cases after it are not
    // checked in that run.
    for (const auto& c : cases) {
        auto r = read(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error(), c.reason) << c.json;
    }
}
