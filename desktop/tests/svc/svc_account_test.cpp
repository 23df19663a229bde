// The services that take the operator's account: the QRZ XML lookup and its
// session, uploads of one contact, and the credential tests.
#include <gtest/gtest.h>

#include "svc_test_support.h"

namespace zr {
namespace {

using namespace svc_test;

// ---- QRZ XML -------------------------------------------------------------

TEST_F(Svc, LookupLogsInOnceAndReusesTheSessionPerUserName) {
    TestHttpServer s([](const HttpReq& r) {
        auto q = pairs_of(r.query);
        return ok(fx(q[0].first == "username" ? "qrz-xml/login-ok.xml" : "qrz-xml/lookup-found-subscriber.xml"));
    });
    serve(s);
    const std::string found =
        R"({"call":"W1AW","name":"Test Operator","address":"Exampletown, United States","country":"United States",)"
        R"("grid":"FN31pr","lat":41.714775,"lon":-72.72726,"image_url":"https://cdn-xml.qrz.com/e/w1aw/example.jpg"})";
    // Blanks around the call are trimmed but its case is kept, while the password goes out exactly
    // as given, blanks included, as the recorded queries below show.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":" pw ","call":" w1aw "})"), found);
    auto reqs = s.requests();
    // A first lookup takes two requests: one login, then one lookup that carries the session key
    // from the login answer instead of the credentials.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/xml/current/");
    EXPECT_EQ(pairs_of(reqs[0].query), (Pairs{{"username", "q1op"}, {"password", " pw "}, {"agent", "vrs-mx-bmnzyd5.3"}}));
    // The s pair holds the key read from the login answer, which shows the lookup is built from
    // that answer and not from the user name and password.
    EXPECT_EQ(pairs_of(reqs[1].query), (Pairs{{"s", "8c1f4e0a9b7d2c3e5f6a7b8c9d0e1f2a"}, {"callsign", "w1aw"}}));

    // The password differs from the first call and still no login follows, so the cached key is
    // found by user name alone.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"W1AW"})"), found);
    EXPECT_EQ(s.requests().size(), 3u);  // the cached key, one request
    // Only the case of the user name differs from the cached one, and that is enough for a fresh
    // login plus a lookup, so the count rises by two.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"Q1OP","password":"pw","call":"W1AW"})"), found);
    EXPECT_EQ(s.requests().size(), 5u);  // another user name: a new login

    // The credential test always logs in afresh.
    EXPECT_EQ(run("svc_test", R"({"service":"qrzxml","a":"Q1OP","b":"pw"})"),
              R"("Login works. Your QRZ subscription is active.")");
    // The credential test sends a login and then a lookup of W1AW, even though Q1OP already holds
    // a cached key from the call before.
    reqs = s.requests();
    ASSERT_EQ(reqs.size(), 7u);
    EXPECT_EQ(value_of(pairs_of(reqs[5].query), "username"), "Q1OP");
    EXPECT_EQ(value_of(pairs_of(reqs[6].query), "callsign"), "W1AW");
}

TEST_F(Svc, ExpiredSessionLogsInAgainOnce) {
    // The handler takes this lock before it touches lookups, and the test body also reassigns
    // lookups between runs.
    std::mutex mu;
    std::vector<std::string> lookups;  // what each lookup request answers, in turn
    TestHttpServer s([&](const HttpReq& r) {
        // Logins never use up a queued answer and only lookups pop the next file, so each list
        // below gives the lookup answers in order.
        if (pairs_of(r.query)[0].first == "username") return ok(fx("qrz-xml/login-ok.xml"));
        std::lock_guard lock(mu);
        std::string next = lookups.front();
        lookups.erase(lookups.begin());
        return ok(fx(next));
    });
    serve(s);
    // The first lookup meets a timeout, which forces one new login, and the retried lookup then
    // finds the club.
    lookups = {"qrz-xml/lookup-session-timeout.xml", "qrz-xml/lookup-found-club-no-fname.xml"};
    // Fields that the club answer lacks come back as JSON null rather than being left out.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"N1ABC"})"),
              R"({"call":"N1ABC","name":"Example Radio & Relay Club","address":"Sampleton, United States",)"
              R"("country":"United States","grid":"FN42","lat":null,"lon":null,"image_url":null})");
    EXPECT_EQ(s.requests().size(), 4u);  // login, lookup, login, lookup

    // A second bad session ends the lookup with the service's own words.
    lookups = {"qrz-xml/lookup-invalid-session-key.xml", "qrz-xml/lookup-session-timeout.xml"};
    // Both queued answers are bad sessions: the cached key fails, one new login follows, and the
    // second failure ends the run with the service's message and no third login.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"N1ABC"})"), "ERR: Session Timeout");
    EXPECT_EQ(s.requests().size(), 7u);  // cached key, lookup, login, lookup

    // A not-found answer turns into an error that names the call.
    lookups = {"qrz-xml/lookup-not-found.xml"};
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"XX1XX"})"),
              "ERR: XX1XX was not found on QRZ.com");
}

TEST_F(Svc, LookupRefusals) {
    // Every request gets the bad-password answer, so any request that reaches the server shows up
    // in the count.
    TestHttpServer s([](const HttpReq&) { return ok(fx("qrz-xml/login-bad-password.xml")); });
    serve(s);
    const std::string unset =
        "ERR: QRZ lookup isn't set up. Add your QRZ username and password in Settings, Online services.";
    // A user name of only blanks counts as unset, and this is decided before any request goes out.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"  ","password":"pw","call":"W1AW"})"), unset);
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"","call":"W1AW"})"), unset);
    EXPECT_TRUE(s.requests().empty());
    // A password of blanks counts as set.
    EXPECT_EQ(run("svc_test", R"({"service":"qrzxml","a":"q1op","b":"  "})"),
              "ERR: QRZ login failed: QRZ says: Username/password incorrect");
    // The failed login is the only request; no lookup follows it.
    EXPECT_EQ(s.requests().size(), 1u);
    // A missing call is refused while the arguments are parsed, and the message names both the
    // command and the key.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw"})"),
              "ERR: invalid args `call` for command `svc_qrz_lookup`: command svc_qrz_lookup missing required key call");
}

// ---- uploads ---------------------------------------------------------------

const std::string kQso =
    R"({"id":7,"call":"Q1ABC","grid":"IO91","band":"20m","mode":"FT8","freq_hz":14074000,"time_ms":1700000000000,)"
    R"("rst_sent":"-10","rst_rcvd":"-12","comment":"","my_call":"Q2XYZ","my_grid":"IO83"})";
// The ADIF form of kQso that the QRZ upload must send: each field written as name:length and
// value, the band in capitals, the frequency in MHz with six decimals, time_ms 1700000000000
// turned into date 20231114 and time 221320 UTC, and the empty comment left out.
const std::string kRecord =
    "<station_callsign:5>Q2XYZ<call:5>Q1ABC<mode:3>FT8<band:3>20M<freq:9>14.074000<qso_date:8>20231114"
    "<time_on:6>221320<rst_sent:3>-10<rst_rcvd:3>-12<gridsquare:4>IO91<my_gridsquare:4>IO83<eor>";

// The target and key are spliced into the JSON unescaped, so a caller passing a tab or a line
// break must write it as a JSON escape, as the QSL Master cases do.
std::string upload(const std::string& target, const std::string& key) {
    return R"({"target":")" + target + R"(","key":")" + key + R"(","qso":)" + kQso + "}";
}

TEST_F(Svc, UploadToQrzLogbook) {
    std::string answer;
    TestHttpServer s([&](const HttpReq&) { return ok(answer); });
    serve(s);
    answer = fx("qrz-logbook/insert-ok.txt");
    // The log id from the insert reply comes back as a JSON string, and the key keeps its blanks
    // in the posted form.
    EXPECT_EQ(run("svc_upload", upload("qrz", " KEY-1 ")), R"("1300123456")");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api");
    EXPECT_EQ(reqs[0].headers["content-type"], "application/x-www-form-urlencoded");
    // The form fields go out in this order: KEY, ACTION, then ADIF.
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"KEY", " KEY-1 "}, {"ACTION", "INSERT"}, {"ADIF", kRecord}}));

    answer = fx("qrz-logbook/insert-duplicate-without-result.txt");
    // A duplicate reply that has no result is reported as "already in QRZ" and not as an error.
    EXPECT_EQ(run("svc_upload", upload("qrz", "K")), R"("already in QRZ")");
    // The refusal quotes the key; the operator's screen does not.
    answer = fx("qrz-logbook/auth-invalid-key.txt");
    EXPECT_EQ(run("svc_upload", upload("qrz", "ABCD-0A0B-1C1D-2E2F")), "ERR: invalid api key ***");
    // The count command also hides the key behind *** in the same refusal, even though its key
    // starts with a blank.
    EXPECT_EQ(run("svc_qrz_count", R"({"key":" ABCD-0A0B-1C1D-2E2F"})"), "ERR: invalid api key ***");

    // Taken here so the check at the end proves that none of the three refusals below sent
    // anything.
    const std::size_t sent = s.requests().size();
    EXPECT_EQ(run("svc_upload", upload("qrz", "  ")),
              "ERR: QRZ Logbook API key isn't set. Add it in Settings, Online services.");
    // Target names are case-sensitive, so QRZ in capitals is unknown.
    EXPECT_EQ(run("svc_upload", upload("QRZ", "K")), "ERR: Unknown service");
    EXPECT_EQ(run("svc_upload", R"({"target":"qrz","key":"K","qso":{"id":0}})"),
              "ERR: invalid args `qso` for command `svc_upload`: missing field `call`");
    EXPECT_EQ(s.requests().size(), sent);
}

TEST_F(Svc, UploadToQslMaster) {
    // The whole response, status included, is swapped in before each run, so a case can answer
    // with any code.
    HttpResp next;
    TestHttpServer s([&](const HttpReq&) { return next; });
    serve(s);
    struct Case {
        int status;
        std::string file;
        std::string want;
    } cases[] = {
        {200, "qslmaster/200-ok-with-id.json", R"("A7")"},
        {200, "qslmaster/200-ok-queued.json", R"("queued")"},
        {409, "qslmaster/409-duplicate.json", R"("already queued")"},
        {401, "qslmaster/401-invalid-key.json", "ERR: 401: Invalid or missing API key"},
        {400, "qslmaster/422-empty-record.json", "ERR: 400: No QSO found in ADIF"},
        {500, "qslmaster/500-not-json.html", "ERR: 500: <html><body><h1>500 Internal Server Error</h1></body></html>\n"},
    };
    // An error reply becomes "ERR: status: message". The status is the HTTP one, so the 400 case
    // says 400 even though it reuses a 422 file. The message comes from the body, or is the whole
    // body when that is not JSON. A 409 counts as already queued and not as an error.
    for (const auto& c : cases) {
        next = HttpResp{c.status, fx(c.file), {}};
        EXPECT_EQ(run("svc_upload", upload("qslmaster", "abc 123")), c.want) << c.file;
    }
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api/add-adif");
    // The key goes into the authorization header exactly as given, inner blank kept.
    EXPECT_EQ(reqs[0].headers["authorization"], "abc 123");
    // QSL Master gets the same record as QRZ except that the band is lower case, and the form
    // carries the ADIF field alone.
    std::string lower = kRecord;
    lower.replace(lower.find("20M"), 3, "20m");
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"ADIF", lower}}));

    // The JSON escape makes this key a blank and a tab, which counts as unset.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", " \\t")),
              "ERR: QSL Master API key isn't set. Add it in Settings, Online services.");
    // A key with a line break could smuggle in headers of its own.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", "k\\r\\nX-Evil: 1")),
              "ERR: Could not reach the server: a request header holds a line break");
    // Neither refusal reached the server: the key with a line break is stopped before sending, by
    // the HTTP layer rather than by the service.
    EXPECT_EQ(s.requests().size(), std::size(cases));

    ::unsetenv(svc::host_env_var(svc::Host::QslMaster));
    // Once the address variable is gone, the upload fails with a message that names that variable.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", "k")),
              "ERR: Could not reach the server: QSL Master's address is not configured (ZR_QSLMASTER_URL)");
}

// ---- credential tests ------------------------------------------------------

TEST_F(Svc, CredentialTests) {
    HttpResp next;
    TestHttpServer s([&](const HttpReq&) { return next; });
    serve(s);
    struct Case {
        std::string args;
        HttpResp resp;
        std::string want;
    } cases[] = {
        {R"({"service":"qrz","a":"K","b":""})", ok(fx("qrz-logbook/status-empty-book.txt")),
         R"("Works: 0 contacts in your QRZ logbook")"},
        {R"({"service":"qrz","a":"K","b":""})", ok(fx("qrz-logbook/auth-no-subscription.txt")),
         "ERR: user does not have a valid QRZ subscription to use this function"},
        {R"({"service":"lotw","a":"w1aw","b":"pw"})", ok(fx("lotw/lotwreport-no-records.adi")), R"("Login works")"},
        {R"({"service":"lotw","a":"w1aw","b":"pw"})", ok(fx("lotw/bad-login.html")),
         "ERR: LoTW login failed: check your username and password"},
        {R"({"service":"eqsl","a":"W1AW","b":"pw"})", ok(fx("eqsl/inbox-no-entries.html")), R"("Login works")"},
        {R"({"service":"eqsl","a":"W1AW","b":"pw"})", ok(fx("eqsl/inbox-bad-login.html")),
         "ERR: eQSL login failed: check your callsign and password"},
        {R"({"service":"qslmaster","a":"k","b":""})", HttpResp{422, fx("qslmaster/422-empty-record.json"), {}},
         R"("Key accepted")"},
        {R"({"service":"qslmaster","a":"k","b":""})", HttpResp{401, fx("qslmaster/401-invalid-key.json"), {}},
         "ERR: Invalid or missing API key"},
        {R"({"service":"qslmaster","a":"k","b":""})", ok(fx("qslmaster/200-ok-queued.json")),
         R"(ERR: Unexpected answer (200): {"status":"ok"})"},
    };
    // Each case feeds exactly one response, so request i below belongs to case i.
    for (const auto& c : cases) {
        next = c.resp;
        EXPECT_EQ(run("svc_test", c.args), c.want) << c.args;
    }
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    // The QRZ key test posts ACTION STATUS, and the empty b is not sent at all.
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"KEY", "K"}, {"ACTION", "STATUS"}}));
    EXPECT_EQ(reqs[2].path, "/lotwuser/lotwreport.adi");
    // LoTW is asked for confirmations since a date far in the future, so a working login returns
    // no records and an empty report counts as success.
    EXPECT_EQ(pairs_of(reqs[2].query), (Pairs{{"login", "w1aw"},
                                              {"password", "pw"},
                                              {"qso_query", "1"},
                                              {"qso_qsl", "yes"},
                                              {"qso_qsldetail", "yes"},
                                              {"qso_qslsince", "2099-01-01"}}));
    EXPECT_EQ(reqs[4].path, "/qslcard/DownloadInBox.cfm");
    // eQSL gets the same far-future date, written as year, month, day, hour and minute.
    EXPECT_EQ(pairs_of(reqs[4].query), (Pairs{{"UserName", "W1AW"},
                                              {"Password", "pw"},
                                              {"ConfirmedOnly", "1"},
                                              {"RcvdSince", "209901010000"}}));
    // The QSL Master test posts a record that is only an end-of-record mark. A 422 refusing that
    // empty record means the key was accepted, and a 200 counts as unexpected.
    EXPECT_EQ(pairs_of(reqs[6].body), (Pairs{{"ADIF", "<eor>"}}));

    // These three refusals are case-sensitive or unset-credential checks, and the final count
    // shows none of them sent a request.
    EXPECT_EQ(run("svc_test", R"({"service":"LoTW","a":"x","b":"y"})"), "ERR: Unknown service");
    EXPECT_EQ(run("svc_test", R"({"service":"lotw","a":" ","b":"y"})"),
              "ERR: LoTW isn't set up. Add your username and password in Settings, Online services.");
    EXPECT_EQ(run("svc_test", R"({"service":"eqsl","a":"W1AW","b":""})"),
              "ERR: eQSL isn't set up. Add your callsign and password in Settings, Online services.");
    EXPECT_EQ(s.requests().size(), std::size(cases));
}

// Which services take which command: each names a service the page knows but
// that has no such piece, answered as an unknown name is, with nothing sent.
TEST_F(Svc, AServiceWithoutThePieceIsUnknownToThatCommand) {
    TestHttpServer s([](const HttpReq&) { return ok(""); });
    serve(s);
    const std::string cases[][2] = {
        {"svc_upload", upload("lotw", "k")},
        {"svc_upload", upload("eqsl", "k")},
        {"svc_upload", upload("qrzxml", "k")},
        {"svc_confirmed", R"({"source":"qslmaster","a":"k","b":""})"},
        {"svc_confirmed", R"({"source":"qrzxml","a":"q1op","b":"pw"})"},
    };
    for (const auto& [command, args] : cases) EXPECT_EQ(run(command, args), "ERR: Unknown service") << args;
    // The server answers any request with an empty 200, so a count of zero is the only sign that
    // nothing was sent.
    EXPECT_EQ(s.requests().size(), 0u);
}

}  // namespace
}  // namespace zr
