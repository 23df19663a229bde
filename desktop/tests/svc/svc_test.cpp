// The svc_ commands against a loopback HTTPS server replaying the services'
// recorded answers, checking both the answers and what was sent.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "loopback.h"
#include "test_https_server.h"
#include "svc/svc_http.h"
#include "test_support.h"
#include "test_files.h"

namespace zr {
namespace {

using test::HttpReq;
using test::HttpResp;
using test::TestHttpServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The recorded service answer stored under rel, as zr_test::fixture returns it. Every canned reply
// in these tests is built from one of these.
std::string fx(const std::string& rel) { return zr_test::fixture(rel); }

// Turns each %XX escape into its byte, so "%26" becomes '&'. A '+' is copied as '+' and is not
// read as a space. A '%' in the last two places of the string is copied as it stands.
std::string pct_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound i + 2 < size makes sure both hex digits exist before stoi reads them. For
        // "a%2" the '%' at index 1 fails 3 < 3 and is copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Query or form pairs in the order they were sent.
Pairs pairs_of(const std::string& encoded) {
    // The string is split on '&' first, and each piece is split on its first '=', both before
    // decoding. An escaped "%26" inside a value therefore stays in that value. Example: "a=1&b"
    // gives {a,1},{b,""}. An empty string gives no pairs, and a trailing '&' adds none.
    Pairs out;
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t amp = encoded.find('&', start);
        std::string piece = encoded.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        std::size_t eq = piece.find('=');
        // With no '=', substr(0, npos) makes the whole piece the key and the value is empty.
        out.emplace_back(pct_decode(piece.substr(0, eq)), eq == std::string::npos ? "" : pct_decode(piece.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Returns the first pair whose key matches. It returns "<absent>" when nothing matches, so a
// missing key reads differently from one sent with an empty value, as the QRZ OPTION and eQSL
// RcvdSince checks need.
std::string value_of(const Pairs& p, const std::string& key) {
    for (const auto& [k, v] : p)
        if (k == key) return v;
    return "<absent>";
}

// A Program that records every emit_all call as a (name, payload) pair in the order received. The
// mutex covers appends. The tests read events after the command has returned.
class RecordingApp : public Program {
public:
    // shutdown() runs here, while mu and events still exist.
    ~RecordingApp() override { shutdown(); }
    void emit_all(const std::string& name, const Json& payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(name, payload);
    }
    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
};

// Each service host that the tests point at the loopback server through its environment variable.
// SetUp/serve and TearDown loop over this list.
constexpr svc::Host kHosts[] = {svc::Host::QrzXml, svc::Host::QrzLogbook, svc::Host::QslMaster,
                                svc::Host::Lotw,   svc::Host::Eqsl,       svc::Host::Pota,
                                svc::Host::Sota,   svc::Host::Psk,        svc::Host::Solar};

class Svc : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs the scoped test authority so the loopback server's certificate is accepted.
        // StatusesRedirectsAndTransportFailures resets it to show the refusal.
        ca_.emplace();
        // Sets the service tuning to a 10 ms value for these tests. TearDown puts back the default
        // with an empty set_tuning.
        svc::set_tuning({std::chrono::milliseconds(10)});
        // Cached QRZ sessions would change how many requests a test sees, so each test starts with
        // none.
        svc::qrz_session_clear();
    }
    void TearDown() override {
        // Drops every address override so one test's server does not carry into the next, then
        // restores tuning, the authority and the session cache.
        for (auto h : kHosts) ::unsetenv(svc::host_env_var(h));
        svc::set_tuning({});
        ca_.reset();
        svc::qrz_session_clear();
    }
    void serve(TestHttpServer& s) {
        // All hosts share one server, so each handler tells the services apart by path or query.
        // The third argument 1 overwrites any value already set.
        for (auto h : kHosts) ::setenv(svc::host_env_var(h), s.base().c_str(), 1);
    }
    // The command's answer as compact JSON, or "ERR: " and its sentence.
    std::string run(const std::string& name, const std::string& args) {
        // A command that is unknown or gave no answer fails the test here, while the returned text
        // still lets the comparison report what came back.
        auto c = test::call(app, name, args);
        EXPECT_TRUE(c.known && c.answered) << name;
        // A success is dumped as compact JSON, so a string answer keeps its quotes, e.g. "\"A7\"".
        return c.answer ? c.answer->dump() : "ERR: " + c.answer.error();
    }
    std::optional<test::ScopedTestCa> ca_;
    RecordingApp app;
};

// A 200 reply with the given body and no extra headers.
HttpResp ok(std::string body) { return HttpResp{200, std::move(body), {}}; }

// ---- QRZ XML -------------------------------------------------------------

TEST_F(Svc, LookupLogsInOnceAndReusesTheSessionPerUserName) {
    // A login request is told apart by "username" being its first query key. Every other request
    // gets the found-subscriber lookup.
    TestHttpServer s([](const HttpReq& r) {
        auto q = pairs_of(r.query);
        return ok(fx(q[0].first == "username" ? "qrz-xml/login-ok.xml" : "qrz-xml/lookup-found-subscriber.xml"));
    });
    serve(s);
    const std::string found =
        R"({"call":"W1AW","name":"Test Operator","address":"Exampletown, United States","country":"United States",)"
        R"("grid":"FN31pr","lat":41.714775,"lon":-72.72726,"image_url":"https://cdn-xml.qrz.com/e/w1aw/example.jpg"})";
    // The password " pw " goes out with its blanks, while the call " w1aw " is trimmed but keeps
    // its lower case in the request.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":" pw ","call":" w1aw "})"), found);
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/xml/current/");
    EXPECT_EQ(pairs_of(reqs[0].query), (Pairs{{"username", "q1op"}, {"password", " pw "}, {"agent", "vrs-mx-bmnzyd5.3"}}));
    // The lookup carries the session key and the callsign, never the credentials.
    EXPECT_EQ(pairs_of(reqs[1].query), (Pairs{{"s", "8c1f4e0a9b7d2c3e5f6a7b8c9d0e1f2a"}, {"callsign", "w1aw"}}));

    // A different password under the same user name still reuses the session, so the cache is
    // keyed by user name alone.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"W1AW"})"), found);
    EXPECT_EQ(s.requests().size(), 3u);  // the cached key, one request
    // "Q1OP" differs from "q1op" only in case and still counts as another user: login plus lookup,
    // 3 + 2 = 5.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"Q1OP","password":"pw","call":"W1AW"})"), found);
    EXPECT_EQ(s.requests().size(), 5u);  // another user name: a new login

    // The credential test always logs in afresh.
    EXPECT_EQ(run("svc_test", R"({"service":"qrzxml","a":"Q1OP","b":"pw"})"),
              R"("Login works. Your QRZ subscription is active.")");
    // svc_test adds its own login (reqs[5]) and a lookup of W1AW (reqs[6]), even though a session
    // for Q1OP is cached.
    reqs = s.requests();
    ASSERT_EQ(reqs.size(), 7u);
    EXPECT_EQ(value_of(pairs_of(reqs[5].query), "username"), "Q1OP");
    EXPECT_EQ(value_of(pairs_of(reqs[6].query), "callsign"), "W1AW");
}

TEST_F(Svc, ExpiredSessionLogsInAgainOnce) {
    // The handler may run on another thread, so the queue of answers is guarded by mu.
    std::mutex mu;
    std::vector<std::string> lookups;  // what each lookup request answers, in turn
    TestHttpServer s([&](const HttpReq& r) {
        // Logins are answered at once. Every other request takes the next queued lookup file,
        // front first.
        if (pairs_of(r.query)[0].first == "username") return ok(fx("qrz-xml/login-ok.xml"));
        std::lock_guard lock(mu);
        std::string next = lookups.front();
        lookups.erase(lookups.begin());
        return ok(fx(next));
    });
    serve(s);
    // The first lookup reports a timed-out session. The command logs in again and repeats the
    // lookup, which finds a club record whose lat, lon and image_url come back null.
    lookups = {"qrz-xml/lookup-session-timeout.xml", "qrz-xml/lookup-found-club-no-fname.xml"};
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"N1ABC"})"),
              R"({"call":"N1ABC","name":"Example Radio & Relay Club","address":"Sampleton, United States",)"
              R"("country":"United States","grid":"FN42","lat":null,"lon":null,"image_url":null})");
    EXPECT_EQ(s.requests().size(), 4u);  // login, lookup, login, lookup

    // A second bad session ends the lookup with the service's own words.
    lookups = {"qrz-xml/lookup-invalid-session-key.xml", "qrz-xml/lookup-session-timeout.xml"};
    // The cached key is refused, a new login is made, and the repeat also fails. The second
    // failure is reported in the service's words without a third login, so 4 + 3 = 7 requests.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"N1ABC"})"), "ERR: Session Timeout");
    EXPECT_EQ(s.requests().size(), 7u);  // cached key, lookup, login, lookup

    // Uses the session cached by now; the not-found answer becomes a sentence naming the call.
    lookups = {"qrz-xml/lookup-not-found.xml"};
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw","call":"XX1XX"})"),
              "ERR: XX1XX was not found on QRZ.com");
}

TEST_F(Svc, LookupRefusals) {
    // Every request gets the bad-password answer, so any request that does go out ends in a login
    // failure.
    TestHttpServer s([](const HttpReq&) { return ok(fx("qrz-xml/login-bad-password.xml")); });
    serve(s);
    const std::string unset =
        "ERR: QRZ lookup isn't set up. Add your QRZ username and password in Settings, Online services.";
    // A user name of blanks and an empty password both count as unset, and neither sends anything.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"  ","password":"pw","call":"W1AW"})"), unset);
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"","call":"W1AW"})"), unset);
    EXPECT_TRUE(s.requests().empty());
    // A password of blanks counts as set.
    EXPECT_EQ(run("svc_test", R"({"service":"qrzxml","a":"q1op","b":"  "})"),
              "ERR: QRZ login failed: QRZ says: Username/password incorrect");
    // The blank password was sent, unlike the refusals above.
    EXPECT_EQ(s.requests().size(), 1u);
    // Argument checking rejects the missing call before any service code runs.
    EXPECT_EQ(run("svc_qrz_lookup", R"({"username":"q1op","password":"pw"})"),
              "ERR: invalid args `call` for command `svc_qrz_lookup`: command svc_qrz_lookup missing required key call");
}

// ---- uploads ---------------------------------------------------------------

const std::string kQso =
    R"({"id":7,"call":"Q1ABC","grid":"IO91","band":"20m","mode":"FT8","freq_hz":14074000,"time_ms":1700000000000,)"
    R"("rst_sent":"-10","rst_rcvd":"-12","comment":"","my_call":"Q2XYZ","my_grid":"IO83"})";
// The ADIF that kQso should become. Each field is <name:length>value. The band is upper-cased,
// 14074000 Hz becomes 14.074000 MHz, and 1700000000000 ms becomes 2023-11-14 22:13:20 UTC. The
// empty comment and the id do not appear.
const std::string kRecord =
    "<station_callsign:5>Q2XYZ<call:5>Q1ABC<mode:3>FT8<band:3>20M<freq:9>14.074000<qso_date:8>20231114"
    "<time_on:6>221320<rst_sent:3>-10<rst_rcvd:3>-12<gridsquare:4>IO91<my_gridsquare:4>IO83<eor>";

std::string upload(const std::string& target, const std::string& key) {
    // The key is spliced into the JSON unescaped, so a caller can pass JSON escapes such as \t or
    // \r\n that the command then receives as real control characters.
    return R"({"target":")" + target + R"(","key":")" + key + R"(","qso":)" + kQso + "}";
}

TEST_F(Svc, UploadToQrzLogbook) {
    std::string answer;
    // answer is read when a request arrives, so each step below sets it before running the
    // command.
    TestHttpServer s([&](const HttpReq&) { return ok(answer); });
    serve(s);
    answer = fx("qrz-logbook/insert-ok.txt");
    // The answer is the new log id taken from the insert reply.
    EXPECT_EQ(run("svc_upload", upload("qrz", " KEY-1 ")), R"("1300123456")");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api");
    EXPECT_EQ(reqs[0].headers["content-type"], "application/x-www-form-urlencoded");
    // For uploads the key goes out untrimmed (" KEY-1 "), unlike svc_qrz_count further down. The
    // form order is KEY, ACTION, ADIF.
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"KEY", " KEY-1 "}, {"ACTION", "INSERT"}, {"ADIF", kRecord}}));

    answer = fx("qrz-logbook/insert-duplicate-without-result.txt");
    // A duplicate reply without a result is treated as success with this fixed text.
    EXPECT_EQ(run("svc_upload", upload("qrz", "K")), R"("already in QRZ")");
    // The refusal quotes the key; the operator's screen does not.
    answer = fx("qrz-logbook/auth-invalid-key.txt");
    // The error shows the key as *** wherever the service's reply quotes it. svc_qrz_count masks
    // it the same way, even with a leading blank in the key.
    EXPECT_EQ(run("svc_upload", upload("qrz", "ABCD-0A0B-1C1D-2E2F")), "ERR: invalid api key ***");
    EXPECT_EQ(run("svc_qrz_count", R"({"key":" ABCD-0A0B-1C1D-2E2F"})"), "ERR: invalid api key ***");

    // Everything from here on must be refused before any request is sent.
    const std::size_t sent = s.requests().size();
    EXPECT_EQ(run("svc_upload", upload("qrz", "  ")),
              "ERR: QRZ Logbook API key isn't set. Add it in Settings, Online services.");
    // Target names match case-sensitively, so "QRZ" is unknown.
    EXPECT_EQ(run("svc_upload", upload("QRZ", "K")), "ERR: Unknown service");
    // A QSO without a call fails argument parsing and names the missing field.
    EXPECT_EQ(run("svc_upload", R"({"target":"qrz","key":"K","qso":{"id":0}})"),
              "ERR: invalid args `qso` for command `svc_upload`: missing field `call`");
    EXPECT_EQ(s.requests().size(), sent);
}

TEST_F(Svc, UploadToQslMaster) {
    HttpResp next;
    // Each request is answered with whatever next holds at that moment.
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
    // The status and the body are independent: the 422 file is served with 400, and the error uses
    // the body's message with the status sent.
    for (const auto& c : cases) {
        next = HttpResp{c.status, fx(c.file), {}};
        // 409 counts as success ("already queued"). Other non-2xx answers become "status:
        // message", and a body that is not JSON is quoted whole.
        EXPECT_EQ(run("svc_upload", upload("qslmaster", "abc 123")), c.want) << c.file;
    }
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api/add-adif");
    // The key goes out unchanged as the Authorization header, blank included.
    EXPECT_EQ(reqs[0].headers["authorization"], "abc 123");
    std::string lower = kRecord;
    // QSL Master gets the same record as QRZ Logbook except that the band stays lower-case "20m".
    lower.replace(lower.find("20M"), 3, "20m");
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"ADIF", lower}}));

    // After JSON parsing the key is a space and a tab, which counts as unset.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", " \\t")),
              "ERR: QSL Master API key isn't set. Add it in Settings, Online services.");
    // A key with a line break could smuggle in headers of its own.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", "k\\r\\nX-Evil: 1")),
              "ERR: Could not reach the server: a request header holds a line break");
    EXPECT_EQ(s.requests().size(), std::size(cases));

    ::unsetenv(svc::host_env_var(svc::Host::QslMaster));
    // With the override gone, QSL Master has no address to use and the error names the variable to
    // set.
    EXPECT_EQ(run("svc_upload", upload("qslmaster", "k")),
              "ERR: Could not reach the server: QSL Master's address is not configured (ZR_QSLMASTER_URL)");
}

// ---- credential tests ------------------------------------------------------

TEST_F(Svc, CredentialTests) {
    // Cases run in order against one server, so reqs[i] is the request of cases[i] and every case
    // sends exactly one.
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
    // The QRZ status ignores b. LoTW and eQSL judge the login from the page they get back. For QSL
    // Master, 422 on the test record means the key got through, 401 means it did not, and a 200 is
    // unexpected.
    for (const auto& c : cases) {
        next = c.resp;
        EXPECT_EQ(run("svc_test", c.args), c.want) << c.args;
    }
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    EXPECT_EQ(pairs_of(reqs[0].body), (Pairs{{"KEY", "K"}, {"ACTION", "STATUS"}}));
    EXPECT_EQ(reqs[2].path, "/lotwuser/lotwreport.adi");
    // A since-date in 2099 asks for confirmations that cannot exist yet, so a good login returns
    // an empty report.
    EXPECT_EQ(pairs_of(reqs[2].query), (Pairs{{"login", "w1aw"},
                                              {"password", "pw"},
                                              {"qso_query", "1"},
                                              {"qso_qsl", "yes"},
                                              {"qso_qsldetail", "yes"},
                                              {"qso_qslsince", "2099-01-01"}}));
    EXPECT_EQ(reqs[4].path, "/qslcard/DownloadInBox.cfm");
    // The eQSL check works the same way, with its date written as year, month, day, hour and
    // minute.
    EXPECT_EQ(pairs_of(reqs[4].query), (Pairs{{"UserName", "W1AW"},
                                              {"Password", "pw"},
                                              {"ConfirmedOnly", "1"},
                                              {"RcvdSince", "209901010000"}}));
    // The QSL Master key check posts a record holding only "<eor>".
    EXPECT_EQ(pairs_of(reqs[6].body), (Pairs{{"ADIF", "<eor>"}}));

    // Service names match case-sensitively.
    EXPECT_EQ(run("svc_test", R"({"service":"LoTW","a":"x","b":"y"})"), "ERR: Unknown service");
    // A blank user name or an empty password is refused, and the count below shows nothing more
    // was sent.
    EXPECT_EQ(run("svc_test", R"({"service":"lotw","a":" ","b":"y"})"),
              "ERR: LoTW isn't set up. Add your username and password in Settings, Online services.");
    EXPECT_EQ(run("svc_test", R"({"service":"eqsl","a":"W1AW","b":""})"),
              "ERR: eQSL isn't set up. Add your callsign and password in Settings, Online services.");
    EXPECT_EQ(s.requests().size(), std::size(cases));
}

// ---- QRZ logbook count and download ---------------------------------------------

// A logbook of `n` records with ids from 1000 that pages like the service:
// AFTERLOGID is inclusive, COUNT is the number of all matches, and the ADIF
// comes with its angle brackets as entities.
std::string qrz_page(std::uint64_t after, std::uint64_t max, int n) {
    // Example: after=1250, max=250, n=600 matches ids 1250..1599 (COUNT=350) and shows 1250..1499.
    // Calls are "Q" + last digit + "ABC", five characters each.
    std::string adif;
    std::uint64_t matches = 0, shown = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t id = 1000 + static_cast<std::uint64_t>(i);
        if (id < after) continue;
        ++matches;
        // Ids past the page limit are still counted in COUNT but not written out.
        if (shown == max) continue;
        ++shown;
        std::string ids = std::to_string(id);
        // Brackets are sent as entities, but the comment's '&' and '+' are raw. A reader that
        // split the reply on '&' would cut the ADIF at "R&R".
        adif += "&lt;app_qrzlog_logid:" + std::to_string(ids.size()) + "&gt;" + ids + "\n&lt;call:5&gt;Q" +
                std::to_string(id % 10) + "ABC\n&lt;comment:7&gt;R&R 1+1\n&lt;eor&gt;\n\n";
    }
    // A page past the last id reads as a failure with a reason, not as an empty OK.
    if (matches == 0) return "RESULT=FAIL&REASON=no log entries found&COUNT=0";
    return "COUNT=" + std::to_string(matches) + "&ADIF=" + adif + "&RESULT=OK";
}

// A QRZ logbook that pages through qrz_page. calls numbers every request, retries included, and
// fail_calls picks which of them get a 500. A FETCH without OPTION returns three records, or 503
// when plain_works is false.
struct PagedBook {
    int records = 600;
    std::set<int> fail_calls;  // request numbers (from 0) answered with 500
    bool plain_works = true;
    std::mutex mu;
    int calls = 0;

    HttpResp operator()(const HttpReq& r) {
        std::lock_guard lock(mu);
        // The counter advances before the failure check, so a failed request still uses up its
        // number.
        int n = calls++;
        if (fail_calls.contains(n)) return HttpResp{500, "busy", {}};
        auto form = pairs_of(r.body);
        std::string option = value_of(form, "OPTION");
        if (option == "<absent>") {
            if (!plain_works) return HttpResp{503, "", {}};
            return ok(qrz_page(0, 100000, 3));
        }
        // The start id is the number after the last ':' in OPTION, e.g. "MAX:250,AFTERLOGID:1250"
        // gives 1250.
        std::size_t colon = option.rfind(':');
        return ok(qrz_page(std::stoull(option.substr(colon + 1)), 250, records));
    }
};

TEST_F(Svc, WholeLogDownloadPagesWithoutRepeats) {
    PagedBook book;
    // Requests: page 0; 1250, which fails; 1250 again; then 1500, which returns ids 1500..1599,
    // fewer than 250, and ends the download.
    book.fail_calls = {1};  // the second page fails once and is asked again
    TestHttpServer s([&](const HttpReq& r) { return book(r); });
    serve(s);
    auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":" KEY "})");
    ASSERT_TRUE(c.answer) << c.answer.error();
    const std::string adif = c.answer->get<std::string>();

    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 4u);
    std::vector<std::string> options;
    for (const auto& r : reqs) {
        auto form = pairs_of(r.body);
        // The key is sent trimmed, and KEY then ACTION lead every form.
        EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"KEY", "KEY"}));
        EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"ACTION", "FETCH"}));
        options.push_back(value_of(form, "OPTION"));
    }
    // Because AFTERLOGID is inclusive, the next page starts one past the last id seen: 1249 + 1 =
    // 1250.
    EXPECT_EQ(options, (std::vector<std::string>{"MAX:250,AFTERLOGID:0", "MAX:250,AFTERLOGID:1250",
                                                 "MAX:250,AFTERLOGID:1250", "MAX:250,AFTERLOGID:1500"}));
    // One qrz-fetch event per page received, carrying the running total: 250, 500, 600. The failed
    // attempt adds none.
    ASSERT_EQ(app.events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app.events[i].first, "qrz-fetch");
        EXPECT_EQ(app.events[i].second, Json(std::array{250, 500, 600}[i]));
    }
    // Every record once, with the raw "&" and "+" of its comment intact.
    auto recs = vx::parse_adif_records(adif);
    EXPECT_EQ(recs.size(), 600u);
    std::set<std::string> ids;
    // Every id is four digits (1000..1599), so the four characters after "logid:4>" are the id,
    // and 600 distinct ids means no page overlapped.
    for (std::size_t p = adif.find("logid:4>"); p != std::string::npos; p = adif.find("logid:4>", p + 1))
        ids.insert(adif.substr(p + 8, 4));
    EXPECT_EQ(ids.size(), 600u);
    // Entities are turned back into brackets while the raw '&' and '+' stay as they were.
    EXPECT_NE(adif.find("<comment:7>R&R 1+1"), std::string::npos);
    EXPECT_EQ(adif.back(), '\n');
    // No field of the reply wrapper leaks into the ADIF.
    EXPECT_EQ(adif.find("RESULT"), std::string::npos);
}

TEST_F(Svc, WholeLogDownloadEdges) {
    {  // A full first page followed by an empty one.
        PagedBook book;
        // Exactly one full page: the request from 1250 matches nothing, and that FAIL ends the
        // download instead of failing it.
        book.records = 250;
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":"K"})");
        ASSERT_TRUE(c.answer) << c.answer.error();
        EXPECT_EQ(vx::parse_adif_records(c.answer->get<std::string>()).size(), 250u);
        EXPECT_EQ(s.requests().size(), 2u);
        EXPECT_EQ(app.events.size(), 1u);
    }
    // Clears the events from the first block; the blocks after it emit none.
    app.events.clear();
    {  // Page 0 fails three times; the plain FETCH answers alone.
        PagedBook book;
        // Each page gets three tries. With page 0 failing all three, one plain FETCH (request 3)
        // supplies the whole log.
        book.fail_calls = {0, 1, 2};
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":"K"})");
        ASSERT_TRUE(c.answer) << c.answer.error();
        const std::string adif = c.answer->get<std::string>();
        EXPECT_EQ(vx::parse_adif_records(adif).size(), 3u);
        // The plain answer is passed on as sent, ending with the blank line qrz_page writes.
        EXPECT_EQ(adif.substr(adif.size() - 7), "<eor>\n\n");  // as the service sent it, nothing added
        EXPECT_EQ(s.requests().size(), 4u);
        EXPECT_TRUE(app.events.empty());
    }
    {  // ... and when the plain FETCH fails too, the paged error stands.
        PagedBook book;
        book.fail_calls = {0, 1, 2};
        book.plain_works = false;
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        // The plain FETCH's 503 is not what is reported; the 500 from the paged attempts is.
        EXPECT_EQ(run("svc_qrz_fetch_all", R"({"key":"K"})"), "ERR: The server answered with an error (500)");
    }
    {  // A later page failing three times drops what came before.
        PagedBook book;
        // Page 0 and page 1250 succeed, then 1500 fails three times. There is no plain fallback
        // once pages have arrived, so 2 + 3 = 5 requests.
        book.fail_calls = {2, 3, 4};
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        EXPECT_EQ(run("svc_qrz_fetch_all", R"({"key":"K"})"), "ERR: The server answered with an error (500)");
        EXPECT_EQ(s.requests().size(), 5u);
    }
    {  // A page that does not move past the ids already seen ends the download.
        // This server ignores AFTERLOGID and keeps sending ids 1000..1249 with COUNT=300. The
        // repeat page brings no new ids and stops the loop after 2 requests.
        TestHttpServer s([&](const HttpReq&) { return ok(qrz_page(0, 250, 300)); });
        serve(s);
        auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":"K"})");
        ASSERT_TRUE(c.answer) << c.answer.error();
        EXPECT_EQ(vx::parse_adif_records(c.answer->get<std::string>()).size(), 250u);
        EXPECT_EQ(s.requests().size(), 2u);
    }
}

TEST_F(Svc, LogbookCount) {
    TestHttpServer s([](const HttpReq&) { return ok(fx("qrz-logbook/status-ok.txt")); });
    serve(s);
    // The count is the number from the status reply, and the key is trimmed before sending.
    EXPECT_EQ(run("svc_qrz_count", R"({"key":"  K-1 "})"), "3");
    EXPECT_EQ(pairs_of(s.requests()[0].body), (Pairs{{"KEY", "K-1"}, {"ACTION", "STATUS"}}));
    EXPECT_EQ(run("svc_qrz_count", R"({"key":"  "})"),
              "ERR: QRZ Logbook API key isn't set. Add it in Settings, Online services.");
}

// ---- confirmations -----------------------------------------------------------------

TEST_F(Svc, ConfirmationsFromQrzLotwAndEqsl) {
    // Starts as the link the inbox page already holds, so the replace below changes nothing until
    // the test points it elsewhere.
    std::string eqsl_link = "../downloadedfiles/W1AW4f7c2a9d.adi";
    TestHttpServer s([&](const HttpReq& r) {
        if (r.path == "/api") return ok(fx("qrz-logbook/fetch-three-records.txt"));
        if (r.path == "/lotwuser/lotwreport.adi") return ok(fx("lotw/lotwreport-qsl-detail.adi"));
        if (r.path == "/qslcard/DownloadInBox.cfm") {
            std::string page = fx("eqsl/inbox-built.html");
            // 35 is the length of the link being replaced.
            page.replace(page.find("../downloadedfiles/W1AW4f7c2a9d.adi"), 35, eqsl_link);
            return ok(page);
        }
        if (r.path == "/downloadedfiles/W1AW4f7c2a9d.adi") return ok(fx("eqsl/downloadedfile.adi"));
        return HttpResp{404, "", {}};
    });
    serve(s);
    // QRZ's own confirmation (status C, qsl_rcvd N) counts; JA1XYZ is not confirmed.
    EXPECT_EQ(run("svc_confirmed", R"({"source":"qrz","a":"K","b":"","since":null})"),
              R"([{"call":"DL1ABC","band":"20m","mode":"FT8","grid":"JO62QM","state":"","country":"Germany"},)"
              R"({"call":"VK2ABC","band":"15m","mode":"SSB","grid":"QF56OD","state":"","country":"Australia"}])");
    // With since null, the QRZ FETCH carries no OPTION.
    EXPECT_EQ(pairs_of(s.requests().back().body), (Pairs{{"KEY", "K"}, {"ACTION", "FETCH"}}));

    auto lotw = run("svc_confirmed", R"({"source":"lotw","a":"w1aw","b":"pw"})");
    EXPECT_TRUE(lotw.starts_with(
        R"([{"call":"K1ABC","band":"20m","mode":"FT8","grid":"FN42AA","state":"MA","country":"UNITED STATES OF AMERICA"},)"))
        << lotw;
    // Without a date LoTW would report only what is new since the last download.
    EXPECT_EQ(value_of(pairs_of(s.requests().back().query), "qso_qslsince"), "1900-01-01");
    // An empty since is passed on as an empty date, not replaced by the default.
    run("svc_confirmed", R"({"source":"lotw","a":"w1aw","b":"pw","since":""})");
    EXPECT_EQ(value_of(pairs_of(s.requests().back().query), "qso_qslsince"), "");

    auto eqsl = run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw","since":null})");
    EXPECT_EQ(eqsl,
              R"([{"call":"K1ABC","band":"20m","mode":"FT8","grid":"FN42AA","state":"","country":""},)"
              R"({"call":"DL1ABC","band":"40m","mode":"MFSK","grid":"JO62QM","state":"","country":""},)"
              R"({"call":"EA4XYZ","band":"17m","mode":"SSB","grid":"","state":"","country":""}])");
    auto reqs = s.requests();
    // The inbox request comes just before the file download and, with since null, carries no
    // RcvdSince.
    EXPECT_EQ(value_of(pairs_of(reqs[reqs.size() - 2].query), "RcvdSince"), "<absent>");
    // The relative "../downloadedfiles/..." link is resolved against /qslcard/, and the download
    // repeats no query or credentials.
    EXPECT_EQ(reqs.back().path, "/downloadedfiles/W1AW4f7c2a9d.adi");
    EXPECT_EQ(reqs.back().query, "");

    // A link away from the service's own host is not followed.
    const std::size_t sent = s.requests().size();
    // Same server and port, but under a different host literal, so only the inbox request goes
    // out.
    eqsl_link = "https://127.0.0.2:" + std::to_string(s.port()) + "/downloadedfiles/W1AW4f7c2a9d.adi";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "ERR: Unexpected answer from eQSL");
    EXPECT_EQ(s.requests().size(), sent + 1);

    // Source names match case-sensitively.
    EXPECT_EQ(run("svc_confirmed", R"({"source":"LoTW","a":"x","b":"y"})"), "ERR: Unknown service");
}

TEST_F(Svc, ConfirmationsEdges) {
    std::string answer;
    TestHttpServer s([&](const HttpReq&) { return ok(answer); });
    serve(s);
    // An OK reply with an empty ADIF gives an empty list; a QRZ FAIL reply gives its REASON as the
    // error.
    answer = "RESULT=OK&COUNT=0&ADIF=";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"qrz","a":"K","b":""})"), "[]");
    answer = fx("eqsl/inbox-no-entries.html");
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "[]");
    answer = fx("qrz-logbook/fetch-no-records.txt");
    EXPECT_EQ(run("svc_confirmed", R"({"source":"qrz","a":"K","b":""})"), "ERR: no log entries found");
    // The built-file heading is matched case-sensitively, so this lower-case page reads as a
    // failed login.
    answer = "<H2>your adif log file has been built</H2><A HREF=\"../x.adi\">";  // the marker is exact
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"),
              "ERR: eQSL login failed: check your callsign and password");
    // Only a link ending in .adi is followed; anything else is an unexpected answer.
    answer = "<H2>Your ADIF log file has been built</H2><A HREF=\"../x.txt\">";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "ERR: Unexpected answer from eQSL");
    answer = "<html>maintenance</html>";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"),
              "ERR: eQSL login failed: check your callsign and password");
}

// ---- the HTTP layer ----------------------------------------------------------------

TEST_F(Svc, StatusesRedirectsAndTransportFailures) {
    // The paths are: /status/N answers with status N; /hop/N takes N more redirects; /to-http
    // redirects to plain http; /latin1 sends a byte that is not valid UTF-8.
    TestHttpServer s([](const HttpReq& r) {
        if (r.path.starts_with("/status/")) return HttpResp{std::stoi(r.path.substr(8)), "body", {}};
        if (r.path.starts_with("/hop/")) {
            int left = std::stoi(r.path.substr(5));
            if (left == 0) return ok("arrived");
            return HttpResp{302, "", {{"Location", "/hop/" + std::to_string(left - 1)}}};
        }
        if (r.path == "/to-http") return HttpResp{302, "", {{"Location", "http://127.0.0.1:1/x"}}};
        if (r.path == "/latin1") return ok("K\xf6ln");
        return ok("?");
    });
    // Each non-2xx status gives the same sentence with its number.
    for (int status : {401, 409, 422, 500})
        EXPECT_EQ(svc::http_get(s.base() + "/status/" + std::to_string(status), {}).error(),
                  "The server answered with an error (" + std::to_string(status) + ")");
    // Five redirects are followed; a sixth fails with the limit in the message.
    EXPECT_EQ(svc::http_get(s.base() + "/hop/5", {}), "arrived");
    EXPECT_EQ(svc::http_get(s.base() + "/hop/6", {}).error(),
              "Could not reach the server: Maximum (5) redirects followed");
    // A redirect from HTTPS to plain http is not followed; it fails as a transport error.
    auto plain = svc::http_get(s.base() + "/to-http", {});
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().starts_with("Could not reach the server: ")) << plain.error();
    // The stray 0xF6 byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(svc::http_get(s.base() + "/latin1", {}), "K\xEF\xBF\xBDln");

    // A closed port: the sentence carries neither the query nor the password.
    const std::string dead = "https://127.0.0.1:" + std::to_string(test::free_port());
    // The refused connection's error must not echo the query, so neither the password nor its name
    // appears.
    auto refused = svc::http_get(dead + "/xml/current/", {{"password", "s3cret-pw"}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not reach the server: ")) << refused.error();
    EXPECT_EQ(refused.error().find("s3cret"), std::string::npos);
    EXPECT_EQ(refused.error().find("password"), std::string::npos);

    // Without the test authority the server's certificate is refused.
    ca_.reset();
    // With the authority gone, even a request that needs no redirect fails the TLS handshake.
    auto untrusted = svc::http_get(s.base() + "/hop/0", {});
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("Could not reach the server: ")) << untrusted.error();
}

TEST_F(Svc, BodyCap) {
    // The body length is taken from the path, e.g. "/10" gives ten 'x'.
    TestHttpServer s([](const HttpReq& r) { return ok(std::string(std::stoul(r.path.substr(1)), 'x')); });
    auto exact = svc::http_get(s.base() + "/" + std::to_string(svc::kMaxBody), {});
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), svc::kMaxBody);
    // One byte over the cap fails, and this error has no "Could not reach" prefix.
    EXPECT_EQ(svc::http_get(s.base() + "/" + std::to_string(svc::kMaxBody + 1), {}).error(),
              "Maximum file size exceeded");
}

// ---- public feeds ---------------------------------------------------------------------

TEST_F(Svc, ActivationLists) {
    TestHttpServer s([](const HttpReq& r) {
        // POTA is told apart by its path; every other request gets the SOTA file.
        return ok(fx(r.path == "/spot/activator" ? "pota/spot-activator.json" : "sota/spots-api2.json"));
    });
    serve(s);
    // The answer is the fixture text passed through Json and dumped.
    EXPECT_EQ(run("svc_activations", R"({"kind":"pota","minutes":5})"), Json(fx("pota/spot-activator.json")).dump());
    // Minutes are clamped into the path: 0 becomes 1, 5000 becomes 1440, and 60 stays 60.
    run("svc_activations", R"({"kind":"sota","minutes":0})");
    run("svc_activations", R"({"kind":"sota","minutes":5000})");
    EXPECT_EQ(run("svc_activations", R"({"kind":"sota","minutes":60})"), Json(fx("sota/spots-api2.json")).dump());
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].path, "/api/spots/1/all/all");
    EXPECT_EQ(reqs[2].path, "/api/spots/1440/all/all");
    EXPECT_EQ(reqs[3].path, "/api/spots/60/all/all");
    // List kinds match case-sensitively. A negative count fails argument parsing, so only the
    // fixed start of that message is compared.
    EXPECT_EQ(run("svc_activations", R"({"kind":"POTA","minutes":5})"), "ERR: Unknown list");
    EXPECT_EQ(run("svc_activations", R"({"kind":"pota","minutes":-1})").substr(0, 48),
              "ERR: invalid args `minutes` for command `svc_act");
}

TEST_F(Svc, ReceptionReports) {
    TestHttpServer s([](const HttpReq&) { return ok(fx("pskreporter/query-sender-w1aw.xml")); });
    serve(s);
    // The call is trimmed but keeps its case ("W1aw"). A report with no SNR gives "snr":null.
    auto out = run("svc_psk", R"({"call":" W1aw ","sinceS":0})");
    EXPECT_TRUE(out.starts_with(R"([{"receiver":"DL1ABC","locator":"JO62qm","freq_hz":14075631,)"
                                R"("time_s":1715798910,"mode":"FT8","snr":-14},)"))
        << out;
    EXPECT_NE(out.find(R"("snr":null)"), std::string::npos);
    run("svc_psk", R"({"call":"W1AW","sinceS":3600})");
    run("svc_psk", R"({"call":"W1AW","sinceS":999999})");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].path, "/query");
    // sinceS is sent as a negative window: 0 becomes at least 60 seconds, 3600 stays 3600, and
    // 999999 is capped at 172800.
    EXPECT_EQ(pairs_of(reqs[0].query), (Pairs{{"senderCallsign", "W1aw"}, {"flowStartSeconds", "-60"}}));
    EXPECT_EQ(value_of(pairs_of(reqs[1].query), "flowStartSeconds"), "-3600");
    EXPECT_EQ(value_of(pairs_of(reqs[2].query), "flowStartSeconds"), "-172800");
    // A blank call is refused without a request.
    EXPECT_EQ(run("svc_psk", R"({"call":"  ","sinceS":60})"), "ERR: Set your callsign in Settings first.");
    EXPECT_EQ(s.requests().size(), 3u);
}

TEST_F(Svc, SolarData) {
    std::string file = "solar/solarxml.xml";
    TestHttpServer s([&](const HttpReq&) { return ok(fx(file)); });
    serve(s);
    // Numbers keep their JSON kinds: flux and k_index as decimals, a_index and sunspots as
    // integers, with one entry per band group.
    EXPECT_EQ(run("svc_solar", "{}"),
              R"({"updated":"15 May 2024 1814 GMT","flux":172.0,"a_index":9,"k_index":2.0,"sunspots":151,"bands":[)"
              R"({"name":"80m-40m","day":"Fair","night":"Good"},{"name":"30m-20m","day":"Good","night":"Good"},)"
              R"({"name":"17m-15m","day":"Good","night":"Fair"},{"name":"12m-10m","day":"Fair","night":"Poor"}]})");
    EXPECT_EQ(s.requests()[0].path, "/solarxml.php");
    file = "solar/error-page.html";
    // A page that is not the solar XML gives this error rather than empty fields.
    EXPECT_EQ(run("svc_solar", "{}"), "ERR: Unexpected answer from the solar data feed");
}

TEST_F(Svc, SolarNumbersThatJsonCannotSpell) {
    // Fields not present come back null and bands an empty list. "inf" cannot be written in JSON,
    // and "1e3" is not read as an integer a_index, so both become null.
    TestHttpServer s([](const HttpReq&) {
        return ok("<solardata><solarflux>0.1</solarflux><kindex>inf</kindex><aindex>1e3</aindex></solardata>");
    });
    serve(s);
    EXPECT_EQ(run("svc_solar", "{}"),
              R"({"updated":null,"flux":0.1,"a_index":null,"k_index":null,"sunspots":null,"bands":[]})");
}

}  // namespace
}  // namespace zr
