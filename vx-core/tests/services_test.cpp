/*
 * Checks the parsers and writers behind the online services: QRZ logbook form answers, QRZ lookup
 * XML, QSL Master JSON, LoTW and eQSL pages, PSK Reporter and solar XML, ADIF writing and reading,
 * the QSO record reader, and the number and small XML helpers. Each test hands a fixture's text or
 * an inline string to one free function and compares the value or the exact error text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vx/qso_dto.h"
#include "vx/services.h"
#include "test_files.h"

namespace {

using zr_test::fixture;

// Returns alternative T of the reply; when another alternative is held it records a failure naming
// the index and returns a static default T, so the caller's field check still runs instead of
// std::get throwing.
template <class T>
const T& as(const vx::QrzXmlReply& r) {
    EXPECT_TRUE(std::holds_alternative<T>(r)) << "variant index " << r.index();
    static T empty{};
    return std::holds_alternative<T>(r) ? std::get<T>(r) : empty;
}

}  // namespace

// url_decode turns + into a space and %XX into its byte, keeps malformed escapes such as %zz, a
// trailing % or %4 as written, and replaces bytes that are not UTF-8 with U+FFFD.
TEST(FormReply, DecodingAndSplitting) {
    EXPECT_EQ(vx::url_decode("a+b%20c%2Bd"), "a b c+d");
    EXPECT_EQ(vx::url_decode("100%zz"), "100%zz");
    EXPECT_EQ(vx::url_decode("50%"), "50%");
    EXPECT_EQ(vx::url_decode("5%4"), "5%4");
    EXPECT_EQ(vx::url_decode("%C3%A9%ff"), "é\xEF\xBF\xBD");  // a lone 0xFF byte is replaced

    // Leading spaces are dropped, a repeated key keeps its last value (a=2), and b without = is
    // left out.
    auto m = vx::parse_form_reply("  a=1&a=2&b\n");
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m["a"], "2");
    EXPECT_TRUE(vx::parse_form_reply("").empty());
}

// A duplicate is success with the text already in QRZ, whether flagged through RESULT, STATUS or a
// REASON naming a duplicate; other failures give the decoded REASON, or the whole answer when
// there is none. RESULT must be OK in capitals and needs a LOGID.
TEST(QrzLogbook, InsertAnswers) {
    struct Case {
        std::string answer;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {fixture("qrz-logbook/insert-ok.txt"), true, "1300123456"},
        {fixture("qrz-logbook/insert-replace.txt"), true, "1300123444"},
        {fixture("qrz-logbook/insert-duplicate.txt"), true, "already in QRZ"},
        // Older answers say STATUS where newer ones say RESULT.
        {fixture("qrz-logbook/insert-duplicate-without-result.txt"), true, "already in QRZ"},
        {"RESULT=FAIL&REASON=Already+a+DUPLICATE%21", true, "already in QRZ"},
        {fixture("qrz-logbook/insert-wrong-station-callsign.txt"), false,
         "wrong station_callsign for this logbook W1AW/P doesnt match book callsign W1AW"},
        {fixture("qrz-logbook/auth-invalid-key.txt"), false, "invalid api key ABCD-0A0B-1C1D-2E2F"},
        {fixture("qrz-logbook/auth-no-subscription.txt"), false,
         "user does not have a valid QRZ subscription to use this function"},
        {"RESULT=FAIL", false, "RESULT=FAIL"},
        {"RESULT=ok&LOGID=123", false, "Unexpected answer from QRZ: RESULT=ok&LOGID=123"},
        {"RESULT=OK&COUNT=1", false, "No log id in QRZ's answer: RESULT=OK&COUNT=1"},
    };
    for (const auto& c : cases) {
        auto r = vx::parse_qrz_insert(c.answer);
        ASSERT_EQ(r.has_value(), c.ok) << c.answer;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text) << c.answer;
    }
}

// COUNT may carry a + and spaces once %20 is decoded, giving 42; a negative, trailing letters, a
// value past 64 bits or no COUNT each give the same error quoting the answer.
TEST(QrzLogbook, StatusCount) {
    EXPECT_EQ(vx::parse_qrz_status(fixture("qrz-logbook/status-ok.txt")), 3u);
    EXPECT_EQ(vx::parse_qrz_status(fixture("qrz-logbook/status-empty-book.txt")), 0u);
    EXPECT_EQ(vx::parse_qrz_status("RESULT=OK&COUNT=+%2042%20"), 42u);
    EXPECT_EQ(vx::parse_qrz_status(fixture("qrz-logbook/auth-no-subscription.txt")).error(),
              "user does not have a valid QRZ subscription to use this function");
    for (std::string bad : {"RESULT=OK&COUNT=-1", "RESULT=OK&COUNT=12a", "RESULT=OK&COUNT=99999999999999999999",
                            "RESULT=OK"})
        EXPECT_EQ(vx::parse_qrz_status(bad).error(), "QRZ's answer had no COUNT: " + bad);
}

// The ADIF value comes back with &lt; and &gt; decoded and none of the form's other fields, so no
// RESULT remains in it.
TEST(QrzLogbook, FetchKeepsTheWholeEntityEncodedAdif) {
    auto adif = vx::parse_qrz_fetch(fixture("qrz-logbook/fetch-three-records.txt"));
    ASSERT_TRUE(adif) << adif.error();
    auto recs = vx::parse_adif_records(*adif);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].call, "DL1ABC");
    EXPECT_EQ(recs[0].qrzlog_status, "C");
    EXPECT_EQ(recs[0].qsl_rcvd, "N");
    EXPECT_EQ(recs[2].call, "VK2ABC");
    EXPECT_EQ(recs[2].qsl_rcvd, "Y");
    EXPECT_EQ(adif->find("RESULT"), std::string::npos);

    // A raw "&" and "+" inside a value belong to the ADIF, not to the form.
    auto raw = vx::parse_qrz_fetch(fixture("qrz-logbook/fetch-raw-ampersand-latin1.txt"));
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_NE(raw->find("<comment:7>R&R net"), std::string::npos);
    ASSERT_EQ(vx::parse_adif_records(*raw).size(), 1u);
    // The + stays a plus: the ADIF value is not form-decoded like other fields.
    auto plus = vx::parse_qrz_fetch("RESULT=OK&ADIF=&lt;call:5&gt;Q1ABC&lt;comment:3&gt;1+1&lt;eor&gt;");
    EXPECT_EQ(plus, "<call:5>Q1ABC<comment:3>1+1<eor>");

    EXPECT_EQ(vx::parse_qrz_fetch("RESULT=OK&COUNT=0").error(), "QRZ's answer had no ADIF");
    EXPECT_EQ(vx::parse_qrz_fetch(fixture("qrz-logbook/fetch-no-records.txt")).error(), "no log entries found");
    EXPECT_EQ(vx::parse_qrz_fetch("COUNT=1").error(), "Unexpected answer from QRZ: COUNT=1");
}

// count is the number of records on the page and max_logid the highest log id among them.
TEST(QrzLogbook, FetchPages) {
    auto three = vx::parse_qrz_fetch_page(fixture("qrz-logbook/fetch-three-records.txt"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->count, 3u);
    EXPECT_EQ(three->max_logid, 1300123422u);
    EXPECT_TRUE(three->adif.starts_with("<app_qrzlog_logid:10>1300123401"));

    // COUNT is the total of matches in the book; the page holds two.
    auto two = vx::parse_qrz_fetch_page(fixture("qrz-logbook/fetch-max2-of-3.txt"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->count, 2u);
    EXPECT_EQ(two->max_logid, 1300123417u);

    auto none = vx::parse_qrz_fetch_page(fixture("qrz-logbook/fetch-no-records.txt"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 0u);
    EXPECT_FALSE(none->max_logid);
    EXPECT_EQ(vx::parse_qrz_fetch_page("RESULT=FAIL&REASON=no log entries found&ADIF=").error(),
              "no log entries found");

    // The header through <eoh> is cut from adif, tag names match in any case, and max_logid comes
    // out as 99, the record's APP_QRZLOG_LOGID, with the entry x in LOGIDS raising no error.
    auto ids = vx::parse_qrz_fetch_page(
        "RESULT=OK&LOGIDS=5,x, 12&ADIF=&lt;eoh&gt;&lt;APP_QRZLOG_LOGID:2&gt;99&lt;call:5&gt;Q1ABC&lt;EOR&gt;");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->max_logid, 99u);
    EXPECT_EQ(ids->count, 1u);
    EXPECT_EQ(ids->adif, "<APP_QRZLOG_LOGID:2>99<call:5>Q1ABC<EOR>");
    auto no_ids = vx::parse_qrz_fetch_page("RESULT=OK&ADIF=&lt;call:5&gt;Q1ABC&lt;eor&gt;");
    ASSERT_TRUE(no_ids);
    EXPECT_FALSE(no_ids->max_logid);
    EXPECT_EQ(vx::parse_qrz_fetch_page(fixture("qrz-logbook/auth-invalid-key.txt")).error(),
              "invalid api key ABCD-0A0B-1C1D-2E2F");
}

// Answers sort into QrzKey (even for a non-subscriber login), QrzSession for an expired or invalid
// session key, QrzError or QrzFound. The not-found sentence uses the callsign passed as second
// argument, not the one in the text, so an empty one starts it with a space.
TEST(QrzXml, LoginAnswers) {
    EXPECT_EQ(as<vx::QrzKey>(vx::parse_qrz_lookup(fixture("qrz-xml/login-ok.xml"), "")).key,
              "8c1f4e0a9b7d2c3e5f6a7b8c9d0e1f2a");
    EXPECT_TRUE(std::holds_alternative<vx::QrzKey>(vx::parse_qrz_lookup(fixture("qrz-xml/login-nonsubscriber.xml"), "")));
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup(fixture("qrz-xml/login-bad-password.xml"), "")).sentence,
              "QRZ says: Username/password incorrect");
    EXPECT_EQ(as<vx::QrzSession>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-session-timeout.xml"), "K1ABC")).text,
              "Session Timeout");
    EXPECT_EQ(as<vx::QrzSession>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-invalid-session-key.xml"), "K1ABC")).text,
              "Invalid session key");
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-not-found.xml"), "xx1xx")).sentence,
              "xx1xx was not found on QRZ.com");
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup("<Error>Not found: X</Error>", "")).sentence,
              " was not found on QRZ.com");
    // No Subscription gets an added explanation, an Error element wins over a call in the same
    // answer, and an empty Key is unexpected.
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup("<Error>No Subscription</Error>", "")).sentence,
              "QRZ says: No Subscription. This usually means the account has no active XML Data subscription "
              "(separate from the Logbook API key).");
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup("<Error>Busy</Error><call>K1ABC</call>", "")).sentence,
              "QRZ says: Busy");
    EXPECT_EQ(as<vx::QrzError>(vx::parse_qrz_lookup("<Key></Key>", "")).sentence,
              "Unexpected answer from the QRZ XML service");
}

// Latitude and longitude read as doubles; the non-subscriber answer leaves lat, grid and image_url
// empty.
TEST(QrzXml, FoundStations) {
    auto full = as<vx::QrzFound>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-found-subscriber.xml"), "W1AW")).info;
    EXPECT_EQ(full.call, "W1AW");
    EXPECT_EQ(full.name, "Test Operator");
    EXPECT_EQ(full.address, "Exampletown, United States");
    EXPECT_EQ(full.country, "United States");
    EXPECT_EQ(full.grid, "FN31pr");
    EXPECT_EQ(full.lat, 41.714775);
    EXPECT_EQ(full.lon, -72.72726);
    EXPECT_EQ(full.image_url, "https://cdn-xml.qrz.com/e/w1aw/example.jpg");

    auto partial = as<vx::QrzFound>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-found-nonsubscriber.xml"), "K1ABC")).info;
    EXPECT_EQ(partial.name, "Sample Person");
    EXPECT_FALSE(partial.lat);
    EXPECT_FALSE(partial.grid);
    EXPECT_FALSE(partial.image_url);

    // A club has no first name; its name carries an escaped "&".
    auto club = as<vx::QrzFound>(vx::parse_qrz_lookup(fixture("qrz-xml/lookup-found-club-no-fname.xml"), "N1ABC")).info;
    EXPECT_EQ(club.name, "Example Radio & Relay Club");
    EXPECT_EQ(club.address, "Sampleton, United States");

    // A lat of north is unreadable and left empty while +7.5 reads as 7.5; an empty addr2 yields
    // an empty address, and without a country element country stays empty.
    auto odd = as<vx::QrzFound>(
        vx::parse_qrz_lookup("<call>Q1X</call><fname>Al</fname><lat>north</lat><addr2></addr2><lon>+7.5</lon>", ""))
                   .info;
    EXPECT_EQ(odd.name, "Al");
    EXPECT_FALSE(odd.lat);
    EXPECT_EQ(odd.lon, 7.5);
    EXPECT_EQ(odd.address, "");
    EXPECT_FALSE(odd.country);
}

// Each reader takes the whole string: at most one leading sign, no spaces, hex, commas or nan with
// a payload; -inf is a valid double. read_unsigned refuses even -0, and read_i32 stops at
// 2147483647.
TEST(NumberText, SignsDigitsAndWords) {
    EXPECT_EQ(vx::read_unsigned("+42"), 42u);
    EXPECT_EQ(vx::read_signed("-42"), -42);
    EXPECT_EQ(vx::read_signed("+42"), 42);
    EXPECT_EQ(vx::read_double("+1.5e2"), 150.0);
    EXPECT_EQ(vx::read_double("-inf"), -INFINITY);
    EXPECT_EQ(vx::read_i32("2147483647"), 2147483647);
    for (const char* bad : {"", "+", "-", "+-5", "++5", " 5", "5 ", "0x10", "1,5", "nan(1)"}) {
        EXPECT_FALSE(vx::read_signed(bad)) << bad;
        EXPECT_FALSE(vx::read_double(bad)) << bad;
    }
    EXPECT_FALSE(vx::read_unsigned("-0"));
    EXPECT_FALSE(vx::read_i32("2147483648"));
}

// xml_tag_text matches only a closed start tag without attributes, trims inner spaces and leaves
// &amp; as written; kindexnt does not count as kindex. xml_attr needs a closed double-quoted
// value.
TEST(SmallXml, TagsAndAttributes) {
    EXPECT_EQ(vx::xml_tag_text("<a> x &amp; y </a>", "a"), "x &amp; y");
    EXPECT_FALSE(vx::xml_tag_text("<a id=\"1\">x</a>", "a"));
    EXPECT_FALSE(vx::xml_tag_text("<a>x", "a"));
    EXPECT_EQ(vx::xml_tag_text("<kindexnt>No</kindexnt><kindex>2</kindex>", "kindex"), "2");
    EXPECT_EQ(vx::xml_attr("x myname=\"a b\" name=\"c\"", "name"), "a b");  // a longer name ending in it matches
    EXPECT_FALSE(vx::xml_attr("name=\"open", "name"));
    EXPECT_FALSE(vx::xml_attr("name='x'", "name"));
}

// Success needs the status field itself to be ok, spaces around the colon allowed, and gives the
// id as text even when it is a number; a failure quotes the whole body.
TEST(QslMaster, Replies) {
    EXPECT_EQ(vx::parse_qslmaster_reply(fixture("qslmaster/200-ok-with-id.json")), "A7");
    EXPECT_EQ(vx::parse_qslmaster_reply(fixture("qslmaster/200-ok-queued.json")), "queued");
    EXPECT_EQ(vx::parse_qslmaster_reply("{\"status\" : \"ok\", \"id\" : 17 }"), "17");
    // "ok" somewhere else in the body is no success.
    std::string sneaky = R"({"status":"error","message":"key \"ok\" expired"})";
    EXPECT_EQ(vx::parse_qslmaster_reply(sneaky).error(), "Unexpected answer from QSL Master: " + sneaky);
    EXPECT_EQ(vx::parse_qslmaster_reply("{\"status\":\"error\"}").error(),
              "Unexpected answer from QSL Master: {\"status\":\"error\"}");

    // json_message returns message only when it is a complete string; a number, an unclosed string
    // or a page that is not JSON give nothing.
    EXPECT_EQ(vx::json_message(fixture("qslmaster/401-invalid-key.json")), "Invalid or missing API key");
    EXPECT_FALSE(vx::json_message(fixture("qslmaster/500-not-json.html")));
    EXPECT_FALSE(vx::json_message("{\"message\": 5}"));
    EXPECT_FALSE(vx::json_message("{\"message\": \"open"));
}

// check_lotw_report returns nothing for an ADIF report, with or without records, and an error
// sentence otherwise, a specific one for the failed login page.
TEST(LotwAndEqsl, ChecksAndLinks) {
    EXPECT_FALSE(vx::check_lotw_report(fixture("lotw/lotwreport-qsl-detail.adi")));
    EXPECT_FALSE(vx::check_lotw_report(fixture("lotw/lotwreport-no-records.adi")));
    EXPECT_EQ(vx::check_lotw_report(fixture("lotw/bad-login.html")),
              "LoTW login failed: check your username and password");
    EXPECT_EQ(vx::check_lotw_report("Service busy"), "Unexpected answer from LoTW");

    // find_eqsl_link returns the href ending in .adi in any case; the unquoted and single-quoted
    // hrefs are passed over, and an unclosed quote gives nothing.
    EXPECT_EQ(vx::find_eqsl_link(fixture("eqsl/inbox-built.html")), "../downloadedfiles/W1AW4f7c2a9d.adi");
    EXPECT_EQ(vx::find_eqsl_link("<a href=x><A HREF='a.txt'><A HREF=\"Log.ADI\">"), "Log.ADI");
    EXPECT_FALSE(vx::find_eqsl_link(fixture("eqsl/inbox-no-entries.html")));
    EXPECT_FALSE(vx::find_eqsl_link("<a href=\"a.adi"));
}

// Each field is <name:length>value with the length in bytes, and empty fields are left out. freq
// is MHz with six decimals, 14074000 giving 14.074000 (9 characters); 1700000000000 ms is
// 2023-11-14 22:13:20 UTC. With true the band is in capitals, with false as stored.
TEST(AdifUpload, RecordLayout) {
    vx::QsoDto q;
    q.my_call = "Q2XYZ";
    q.call = "Q1ABC";
    q.mode = "FT8";
    q.band = "20m";
    q.freq_hz = 14074000;
    q.time_ms = 1700000000000;
    q.rst_sent = "-10";
    q.rst_rcvd = "-12";
    q.grid = "IO91";
    q.my_grid = "IO83";
    EXPECT_EQ(vx::adif_record(q, true),
              "<station_callsign:5>Q2XYZ<call:5>Q1ABC<mode:3>FT8<band:3>20M<freq:9>14.074000<qso_date:8>20231114"
              "<time_on:6>221320<rst_sent:3>-10<rst_rcvd:3>-12<gridsquare:4>IO91<my_gridsquare:4>IO83<eor>");
    EXPECT_NE(vx::adif_record(q, false).find("<band:3>20m<"), std::string::npos);
    q.mode = "FT4";
    // FT4 is written as mode MFSK with submode FT4.
    EXPECT_NE(vx::adif_record(q, true).find("<call:5>Q1ABC<mode:4>MFSK<submode:3>FT4<band:3>20M<"), std::string::npos);

    vx::QsoDto e;
    // Ø and Å take two bytes each, so call is 6 and name 4. Time rounds down: one millisecond
    // before midnight lands on the previous day's 23:59:59, and -1 on 1969-12-31.
    e.call = "OZ1ØK";  // Ø is two bytes
    e.freq_hz = 7;
    e.time_ms = 1704067200000;  // 2024-01-01 00:00:00
    e.name = "Ålf";
    EXPECT_EQ(vx::adif_record(e, true),
              "<call:6>OZ1ØK<freq:8>0.000007<qso_date:8>20240101<time_on:6>000000<name:4>Ålf<eor>");
    e.time_ms -= 1;
    EXPECT_NE(vx::adif_record(e, true).find("<qso_date:8>20231231<time_on:6>235959"), std::string::npos);
    e.time_ms = -1;
    EXPECT_NE(vx::adif_record(e, true).find("<qso_date:8>19691231<time_on:6>235959"), std::string::npos);
    e.freq_hz = 0;
    EXPECT_NE(vx::adif_record(e, true).find("<freq:8>0.000000"), std::string::npos);
    // A time no eight-digit date can show: the record without date and time.
    e.time_ms = 253402300800000;  // 10000-01-01
    EXPECT_EQ(vx::adif_record(e, true), "<call:6>OZ1ØK<freq:8>0.000000<name:4>Ålf<eor>");
}

// Text before the first tag is skipped, tag names match in any case, call and qsl_rcvd are
// uppercased and band lowercased.
TEST(AdifDownload, ReaderRules) {
    auto one = vx::parse_adif_records("junk <CALL:6>q1abc <BAND:3>20M<QSL_RCVD:1>y<EOR>");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].call, "Q1ABC");
    EXPECT_EQ(one[0].band, "20m");
    EXPECT_EQ(one[0].qsl_rcvd, "Y");

    // Everything through <EOH> is dropped and a type letter after the length is accepted. A length
    // past the end, a zero-length call or a record without <eor> yields no record; a < inside a
    // value is data since the length decides its end; a length of x skips the field, +5 reads as
    // 5.
    EXPECT_EQ(vx::parse_adif_records("<call:5>HEAD1<EOH><call:5:S>Q1ABC<eor>")[0].call, "Q1ABC");
    EXPECT_TRUE(vx::parse_adif_records("<call:20>Q1ABC<eor>").empty());
    EXPECT_EQ(vx::parse_adif_records("<comment:3>a<b<call:5>Q1ABC<eor>").size(), 1u);
    EXPECT_TRUE(vx::parse_adif_records("<band:3>20m<call:0><eor><call:5>Q1ABC").empty());
    EXPECT_EQ(vx::parse_adif_records("<call:x>Q9<call:+5>Q1ABC<eor>")[0].call, "Q1ABC");
    // A length that ends inside a two-byte letter takes the whole letter.
    EXPECT_EQ(vx::parse_adif_records("<call:4>OZ1ø<eor>")[0].call, "OZ1Ø");

    auto lotw = vx::parse_adif_records(fixture("lotw/lotwreport-qsl-detail.adi"));
    ASSERT_EQ(lotw.size(), 3u);
    EXPECT_EQ(lotw[0].call, "K1ABC");
    EXPECT_EQ(lotw[0].band, "20m");
    EXPECT_EQ(lotw[0].state, "MA");
    EXPECT_EQ(lotw[0].country, "UNITED STATES OF AMERICA");
    EXPECT_EQ(lotw[0].qso_date, "20240510");

    auto eqsl = vx::parse_adif_records(fixture("eqsl/downloadedfile.adi"));
    ASSERT_EQ(eqsl.size(), 3u);
    EXPECT_EQ(eqsl[0].grid, "FN42AA");
    EXPECT_EQ(eqsl[1].mode, "MFSK");
    EXPECT_EQ(eqsl[2].call, "EA4XYZ");
    EXPECT_EQ(eqsl[2].qsl_rcvd, "");
}

// Each receptionReport element becomes one report: an empty or missing receiverCallsign drops it,
// an unreadable frequency reads as 0, a negative time is kept, and an SNR too large to read and a
// missing locator stay empty.
TEST(Feeds, ReceptionReports) {
    auto reports = vx::parse_psk_reports(fixture("pskreporter/query-sender-w1aw.xml"));
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0].receiver, "DL1ABC");
    EXPECT_EQ(reports[0].locator, "JO62qm");
    EXPECT_EQ(reports[0].freq_hz, 14075631u);
    EXPECT_EQ(reports[0].time_s, 1715798910);
    EXPECT_EQ(reports[0].snr, -14);
    bool without_snr = false;
    for (const auto& r : reports) without_snr |= !r.snr;
    EXPECT_TRUE(without_snr);
    EXPECT_TRUE(vx::parse_psk_reports(fixture("pskreporter/query-no-reports.xml")).empty());

    auto odd = vx::parse_psk_reports(
        "<receptionReport receiverCallsign=\"\" /><receptionReport frequency=\"1\" />"
        "<receptionReport receiverCallsign=\"A1\" frequency=\"14k\" flowStartSeconds=\"-5\" sNR=\"99999999999\" />");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].freq_hz, 0u);
    EXPECT_EQ(odd[0].time_s, -5);
    EXPECT_FALSE(odd[0].snr);
    EXPECT_EQ(odd[0].locator, "");

    // An answer cut short keeps the reports before the cut.
    auto cut = vx::parse_psk_reports("<receptionReport receiverCallsign=\"A1\" /><receptionReport receiverCallsign=\"B2\"");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].receiver, "A1");
}

// A page without solar data, or a band outside any solardata element, gives nothing.
TEST(Feeds, SolarData) {
    auto s = vx::parse_solar(fixture("solar/solarxml.xml"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->updated, "15 May 2024 1814 GMT");
    EXPECT_EQ(s->flux, 172.0f);
    EXPECT_EQ(s->a_index, 9);
    EXPECT_EQ(s->k_index, 2.0f);
    EXPECT_EQ(s->sunspots, 151);
    ASSERT_EQ(s->bands.size(), 4u);
    EXPECT_EQ(s->bands[0].name, "80m-40m");
    EXPECT_EQ(s->bands[0].day, "Fair");
    EXPECT_EQ(s->bands[0].night, "Good");
    EXPECT_EQ(s->bands[3].night, "Poor");

    auto quiet = vx::parse_solar(fixture("solar/solarxml-quiet-no-report.xml"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->sunspots, 0);

    EXPECT_FALSE(vx::parse_solar(fixture("solar/error-page.html")));
    EXPECT_FALSE(vx::parse_solar("<band name=\"x\" time=\"day\">Good</band>"));

    // a_index must be an integer, so 4.5 is left empty, while nan is accepted for k_index. A band
    // without a time attribute is listed but sets no day, and a repeated band merges into one
    // entry.
    auto edge = vx::parse_solar(
        "<solardata><aindex>4.5</aindex><solarflux>70</solarflux><kindex>nan</kindex>"
        "<band name=\"a\">X</band><band name=\"b\" time=\"day\">Good</band><band name=\"b\" time=\"day\"> </band>");
    ASSERT_TRUE(edge);
    EXPECT_FALSE(edge->a_index);
    EXPECT_EQ(edge->flux, 70.0f);
    ASSERT_TRUE(edge->k_index);
    EXPECT_TRUE(std::isnan(*edge->k_index));
    ASSERT_EQ(edge->bands.size(), 2u);
    EXPECT_FALSE(edge->bands[0].day);
    EXPECT_FALSE(edge->bands[1].day);  // the later, empty element wins
    EXPECT_FALSE(edge->updated);

    // Cut short after a band's start tag, or inside one: the bands before it stay.
    for (const char* tail : {"<band name=\"b\" time=\"day\">Poor", "<band name=\"b\" time=\"day\""}) {
        auto cut = vx::parse_solar(std::string("<solardata><band name=\"a\" time=\"day\">Good</band>") + tail);
        ASSERT_TRUE(cut) << tail;
        ASSERT_EQ(cut->bands.size(), 1u) << tail;
        EXPECT_EQ(cut->bands[0].day, "Good") << tail;
    }
}

// read_qso_dto accepts an object by field name or an array in field order, the thirteenth and
// fourteenth items being name and qth; name missing from the object reads as empty text.
TEST(QsoRecord, Reader) {
    auto obj = vx::parse_strict(R"({"id":0,"call":"Q1ABC","grid":"","band":"20m","mode":"FT8","freq_hz":14074000,
        "time_ms":1700000000000,"rst_sent":"-10","rst_rcvd":"-12","comment":"","my_call":"Q2XYZ","my_grid":"IO83"})");
    auto q = vx::read_qso_dto(*obj);
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->freq_hz, 14074000);
    EXPECT_EQ(q->name, "");

    auto arr = vx::parse_strict(R"([1,"Q1ABC","","20m","FT8",1,2,"","","","","","Bo","Oslo"])");
    auto qa = vx::read_qso_dto(*arr);
    ASSERT_TRUE(qa) << qa.error();
    EXPECT_EQ(qa->qth, "Oslo");

    EXPECT_EQ(vx::read_qso_dto(*vx::parse_strict(R"({"id":0})")).error(), "missing field `call`");
    EXPECT_EQ(vx::read_qso_dto(*vx::parse_strict(R"({"id":0,"id":1})")).error(), "duplicate field `id`");
    EXPECT_EQ(vx::read_qso_dto(*vx::parse_strict(R"([1.5,"Q1ABC","","20m","FT8",1,2,"","","","","","",""])")).error(),
              "invalid type: floating point `1.5`, expected i64");
}
