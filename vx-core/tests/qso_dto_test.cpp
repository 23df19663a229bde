/*
 * Checks how a contact record is read from JSON and written back. Text is first parsed by
 * parse_strict, then read_qso_dto accepts either an object keyed by field name or an array in
 * field order. Each rejection carries a fixed reason text. qso_dto_json writes all fourteen fields
 * in one fixed order, and ill-formed bytes in a stored text come out as replacement characters, as
 * utf8_lossy produces them, so the output stays valid.
 */
#include <gtest/gtest.h>

#include "vx/qso_dto.h"

namespace {

// The JSON must itself parse; only the reading of the record is under test.
std::expected<vx::QsoDto, std::string> read(const std::string& json) {
    auto v = vx::parse_strict(json);
    EXPECT_TRUE(v) << json;
    return vx::read_qso_dto(*v);
}

// The twelve required fields with their keys and no braces, so tests can append name, qth or other
// keys before closing the object.
const std::string kTwelve =
    R"("id":0,"call":"K1ABC","grid":"FN31","band":"20m","mode":"CW","freq_hz":14020000,"time_ms":-1000,)"
    R"("rst_sent":"599","rst_rcvd":"579","comment":"","my_call":"DL0XX","my_grid":"JO40")";

}  // namespace

TEST(QsoDto, ReadsObjectAndArrayForms) {
    // Keys match by exact case, so CALL is ignored like any unknown key, even one with a nested
    // value. name and qth are optional and default to empty.
    auto a = read("{" + kTwelve + R"(,"CALL":"ignored","extra":[1,{"x":null}]})");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->call, "K1ABC");
    EXPECT_EQ(a->time_ms, -1000);  // before 1970 is fine
    EXPECT_EQ(a->name, "");
    EXPECT_EQ(a->qth, "");

    auto full = read("{" + kTwelve + R"(,"name":"Ann","qth":"Town"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->qth, "Town");

    // Array elements fill fields by position. Thirteen elements set name and leave qth empty.
    auto arr13 = read(R"([5,"K1ABC","","20m","CW",1,2,"","","","","","Ann"])");
    ASSERT_TRUE(arr13) << arr13.error();
    EXPECT_EQ(arr13->id, 5);
    EXPECT_EQ(arr13->name, "Ann");
    EXPECT_EQ(arr13->qth, "");
}

TEST(QsoDto, ReasonsForBadRecords) {
    struct Case {
        std::string json;
        const char* reason;
    };
    const std::string base = "{" + kTwelve;
    // A null reason means the record must read successfully. Twelve array elements are enough,
    // eleven are too few and fifteen too many. Floats are rejected even when integral (1e3),
    // numbers in strings are rejected, and an integer past the i64 range is rejected. "Call" is
    // not call, so the real call counts as missing.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct QsoDto"},
        {R"("K1ABC")", "invalid type: string \"K1ABC\", expected struct QsoDto"},
        {base + R"(,"name":null})", "invalid type: null, expected a string"},
        {base + R"(,"call":"X"})", "duplicate field `call`"},
        {R"({"Call":"K1ABC"})", "missing field `id`"},
        {R"({"id":1,"Call":"K1ABC","grid":""})", "missing field `call`"},
        {R"({"id":1,"call":"K1ABC","grid":"","band":"","mode":"","time_ms":1,"rst_sent":"","rst_rcvd":"","comment":"","my_call":"","my_grid":""})",
         "missing field `freq_hz`"},
        {R"({"freq_hz":14074000.0})", "invalid type: floating point `14074000.0`, expected i64"},
        {R"({"freq_hz":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {R"({"freq_hz":"14074000"})", "invalid type: string \"14074000\", expected i64"},
        {R"({"id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"time_ms":true})", "invalid type: boolean `true`, expected i64"},
        {R"({"call":5})", "invalid type: integer `5`, expected a string"},
        {R"({"call":[]})", "invalid type: sequence, expected a string"},
        {R"({"grid":{}})", "invalid type: map, expected a string"},
        {R"([1,"K1ABC","","20m","CW",1,2,"","","","",""])", nullptr},
        {R"([1,"K1ABC","","20m","CW",1,2,"","","",""])", "invalid length 11, expected struct QsoDto with 14 elements"},
        {R"([1,"K1ABC","","20m","CW",1,2,"","","","","","","",0])", "invalid length 15, expected fewer elements in array"},
        {R"([1,"K1ABC","","20m","CW",1.5])", "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : cases) {
        auto r = read(c.json);
        if (!c.reason) {
            EXPECT_TRUE(r) << c.json << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error(), c.reason) << c.json;
    }
}

TEST(QsoDto, WritesAllFieldsInOrderWithoutBlanks) {
    vx::QsoDto empty;
    EXPECT_EQ(vx::qso_dto_json(empty).dump(),
              R"({"id":0,"call":"","grid":"","band":"","mode":"","freq_hz":0,"time_ms":0,"rst_sent":"","rst_rcvd":"",)"
              R"("comment":"","my_call":"","my_grid":"","name":"","qth":""})");
    // A negative id and time are written as signed integers. Quotes, backslashes, newlines and
    // control bytes are escaped, while non-ASCII text is kept as it is.
    vx::QsoDto q;
    q.id = -1;
    q.time_ms = -9'000;
    q.comment = "a\"b\\c\n\x01 Zoë";
    q.qth = "bad\xff\xc3";  // a foreign store's broken bytes must not break the answer
    auto text = vx::qso_dto_json(q).dump();
    EXPECT_NE(text.find(R"("id":-1,)"), std::string::npos);
    EXPECT_NE(text.find(R"("time_ms":-9000,)"), std::string::npos);
    EXPECT_NE(text.find(R"("comment":"a\"b\\c\n\u0001 Zoë")"), std::string::npos);
    // Each of the two ill-formed bytes in qth becomes its own replacement character.
    EXPECT_NE(text.find("\"qth\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
}

TEST(Utf8Lossy, EachIllFormedPartBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // An incomplete multi-byte sequence is one ill-formed part. An encoded surrogate or an
    // overlong form counts as a bad lead byte plus stray continuation bytes, each replaced. A
    // valid four-byte sequence passes through unchanged.
    const Case cases[] = {
        {"plain Zoë", "plain Zoë"},
        {"\xff", r},
        {"a\xe2\x82z", "a" + r + "z"},       // truncated three-byte sequence: one replacement
        {"\xed\xa0\x80", r + r + r},         // surrogate: lead, then two stray continuations
        {"\xc0\xaf", r + r},                 // overlong
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::utf8_lossy(c.in), c.out);
}
