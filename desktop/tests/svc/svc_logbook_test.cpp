// Reading the operator's logbooks back: the QRZ logbook's count and whole
// download, paged, and the confirmations from QRZ, LoTW and eQSL.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "svc_test_support.h"

namespace zr {
namespace {

using namespace svc_test;

// ---- QRZ logbook count and download ---------------------------------------------

// A logbook of `n` records with ids from 1000 that pages like the service:
// AFTERLOGID is inclusive, COUNT is the number of all matches, and the ADIF
// comes with its angle brackets as entities.
std::string qrz_page(std::uint64_t after, std::uint64_t max, int n) {
    std::string adif;
    std::uint64_t matches = 0, shown = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t id = 1000 + static_cast<std::uint64_t>(i);
        // AFTERLOGID is inclusive: ids below it are skipped and the id equal to it matches.
        if (id < after) continue;
        ++matches;
        // Matches past max still count toward COUNT but are not written out, so qrz_page(1250,
        // 250, 600) gives COUNT=350 and ids 1250 to 1499.
        if (shown == max) continue;
        ++shown;
        std::string ids = std::to_string(id);
        // The comment holds a raw & and +, which a form-decoded reply would split or turn into a
        // blank.
        adif += "&lt;app_qrzlog_logid:" + std::to_string(ids.size()) + "&gt;" + ids + "\n&lt;call:5&gt;Q" +
                std::to_string(id % 10) + "ABC\n&lt;comment:7&gt;R&R 1+1\n&lt;eor&gt;\n\n";
    }
    // With no match the page answers FAIL with COUNT=0.
    if (matches == 0) return "RESULT=FAIL&REASON=no log entries found&COUNT=0";
    return "COUNT=" + std::to_string(matches) + "&ADIF=" + adif + "&RESULT=OK";
}

// Numbers every request. It answers the numbers in fail_calls with 500. A form without OPTION gets
// the plain three-record FETCH, or 503 when plain_works is false. Any other request is paged from
// the number after the last colon of OPTION.
struct PagedBook {
    int records = 600;
    std::set<int> fail_calls;  // request numbers (from 0) answered with 500
    bool plain_works = true;
    std::mutex mu;
    int calls = 0;

    HttpResp operator()(const HttpReq& r) {
        std::lock_guard lock(mu);
        int n = calls++;
        if (fail_calls.contains(n)) return HttpResp{500, "busy", {}};
        auto form = pairs_of(r.body);
        std::string option = value_of(form, "OPTION");
        if (option == "<absent>") {
            if (!plain_works) return HttpResp{503, "", {}};
            return ok(qrz_page(0, 100000, 3));
        }
        std::size_t colon = option.rfind(':');
        return ok(qrz_page(std::stoull(option.substr(colon + 1)), 250, records));
    }
};

// The first page holds ids 1000 to 1249, so the next request asks from 1250. Request 1 fails and
// is asked again. The page from 1500 holds only 100 records, fewer than 250, and ends the
// download.
TEST_F(Svc, WholeLogDownloadPagesWithoutRepeats) {
    PagedBook book;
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
        // The key is trimmed, and KEY and ACTION lead the form.
        EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"KEY", "KEY"}));
        EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"ACTION", "FETCH"}));
        options.push_back(value_of(form, "OPTION"));
    }
    EXPECT_EQ(options, (std::vector<std::string>{"MAX:250,AFTERLOGID:0", "MAX:250,AFTERLOGID:1250",
                                                 "MAX:250,AFTERLOGID:1250", "MAX:250,AFTERLOGID:1500"}));
    // One qrz-fetch event per good page, carrying the running total of records: 250, 500, 600.
    ASSERT_EQ(app.events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app.events[i].first, "qrz-fetch");
        EXPECT_EQ(app.events[i].second, Json(std::array{250, 500, 600}[i]));
    }
    // Every record once, with the raw "&" and "+" of its comment intact.
    auto recs = vx::parse_adif_records(adif);
    EXPECT_EQ(recs.size(), 600u);
    std::set<std::string> ids;
    // Every id here has four digits, so the set counts distinct ids after each logid:4> mark.
    for (std::size_t p = adif.find("logid:4>"); p != std::string::npos; p = adif.find("logid:4>", p + 1))
        ids.insert(adif.substr(p + 8, 4));
    EXPECT_EQ(ids.size(), 600u);
    EXPECT_NE(adif.find("<comment:7>R&R 1+1"), std::string::npos);
    // The result ends in a newline, and none of the reply's RESULT field leaks into the ADIF.
    EXPECT_EQ(adif.back(), '\n');
    EXPECT_EQ(adif.find("RESULT"), std::string::npos);
}

TEST_F(Svc, WholeLogDownloadEdges) {
    {  // A full first page followed by an empty one.
        PagedBook book;
        book.records = 250;
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":"K"})");
        ASSERT_TRUE(c.answer) << c.answer.error();
        EXPECT_EQ(vx::parse_adif_records(c.answer->get<std::string>()).size(), 250u);
        // The second request gets the FAIL answer for no entries, which ends paging as success
        // with one event rather than an error.
        EXPECT_EQ(s.requests().size(), 2u);
        EXPECT_EQ(app.events.size(), 1u);
    }
    app.events.clear();
    {  // Page 0 fails three times; the plain FETCH answers alone.
        PagedBook book;
        book.fail_calls = {0, 1, 2};
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        auto c = test::call(app, "svc_qrz_fetch_all", R"({"key":"K"})");
        ASSERT_TRUE(c.answer) << c.answer.error();
        const std::string adif = c.answer->get<std::string>();
        EXPECT_EQ(vx::parse_adif_records(adif).size(), 3u);
        EXPECT_EQ(adif.substr(adif.size() - 7), "<eor>\n\n");  // as the service sent it, nothing added
        // Page 0 is tried three times and the fourth request is the plain FETCH. No event is sent
        // because no page succeeded.
        EXPECT_EQ(s.requests().size(), 4u);
        EXPECT_TRUE(app.events.empty());
    }
    {  // ... and when the plain FETCH fails too, the paged error stands.
        PagedBook book;
        book.fail_calls = {0, 1, 2};
        book.plain_works = false;
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        // The plain FETCH's 503 is not reported; the 500 from the paged requests is.
        EXPECT_EQ(run("svc_qrz_fetch_all", R"({"key":"K"})"), "ERR: The server answered with an error (500)");
    }
    {  // A later page failing three times drops what came before.
        PagedBook book;
        book.fail_calls = {2, 3, 4};
        TestHttpServer s([&](const HttpReq& r) { return book(r); });
        serve(s);
        EXPECT_EQ(run("svc_qrz_fetch_all", R"({"key":"K"})"), "ERR: The server answered with an error (500)");
        // Two good pages, then three failures at AFTERLOGID 1500. No plain FETCH follows once
        // pages have come, so there are five requests in all.
        EXPECT_EQ(s.requests().size(), 5u);
    }
    {  // A page that does not move past the ids already seen ends the download.
        // The server ignores OPTION and always sends ids 1000 to 1249, so the second page brings
        // nothing past 1249.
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
    // The key is trimmed before it is posted, and the count is read from the STATUS reply.
    EXPECT_EQ(run("svc_qrz_count", R"({"key":"  K-1 "})"), "3");
    EXPECT_EQ(pairs_of(s.requests()[0].body), (Pairs{{"KEY", "K-1"}, {"ACTION", "STATUS"}}));
    EXPECT_EQ(run("svc_qrz_count", R"({"key":"  "})"),
              "ERR: QRZ Logbook API key isn't set. Add it in Settings, Online services.");
}

// ---- confirmations -----------------------------------------------------------------

TEST_F(Svc, ConfirmationsFromQrzLotwAndEqsl) {
    std::string eqsl_link = "../downloadedfiles/W1AW4f7c2a9d.adi";
    TestHttpServer s([&](const HttpReq& r) {
        if (r.path == "/api") return ok(fx("qrz-logbook/fetch-three-records.txt"));
        if (r.path == "/lotwuser/lotwreport.adi") return ok(fx("lotw/lotwreport-qsl-detail.adi"));
        if (r.path == "/qslcard/DownloadInBox.cfm") {
            std::string page = fx("eqsl/inbox-built.html");
            // 35 is the length of the default link, so the replace swaps the whole link for
            // eqsl_link.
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
    // A null since sends a plain FETCH with no OPTION.
    EXPECT_EQ(pairs_of(s.requests().back().body), (Pairs{{"KEY", "K"}, {"ACTION", "FETCH"}}));

    auto lotw = run("svc_confirmed", R"({"source":"lotw","a":"w1aw","b":"pw"})");
    EXPECT_TRUE(lotw.starts_with(
        R"([{"call":"K1ABC","band":"20m","mode":"FT8","grid":"FN42AA","state":"MA","country":"UNITED STATES OF AMERICA"},)"))
        << lotw;
    // Without a date LoTW would report only what is new since the last download.
    EXPECT_EQ(value_of(pairs_of(s.requests().back().query), "qso_qslsince"), "1900-01-01");
    run("svc_confirmed", R"({"source":"lotw","a":"w1aw","b":"pw","since":""})");
    // An empty since is sent as an empty date, not replaced by the default.
    EXPECT_EQ(value_of(pairs_of(s.requests().back().query), "qso_qslsince"), "");

    auto eqsl = run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw","since":null})");
    EXPECT_EQ(eqsl,
              R"([{"call":"K1ABC","band":"20m","mode":"FT8","grid":"FN42AA","state":"","country":""},)"
              R"({"call":"DL1ABC","band":"40m","mode":"MFSK","grid":"JO62QM","state":"","country":""},)"
              R"({"call":"EA4XYZ","band":"17m","mode":"SSB","grid":"","state":"","country":""}])");
    auto reqs = s.requests();
    // With since null, the inbox request carries no RcvdSince. The relative link is then resolved
    // against the inbox path and fetched with no query.
    EXPECT_EQ(value_of(pairs_of(reqs[reqs.size() - 2].query), "RcvdSince"), "<absent>");
    EXPECT_EQ(reqs.back().path, "/downloadedfiles/W1AW4f7c2a9d.adi");
    EXPECT_EQ(reqs.back().query, "");

    // A link away from the service's own host is not followed.
    const std::size_t sent = s.requests().size();
    // Same server and port, but a different host address.
    eqsl_link = "https://127.0.0.2:" + std::to_string(s.port()) + "/downloadedfiles/W1AW4f7c2a9d.adi";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "ERR: Unexpected answer from eQSL");
    // Only the inbox page was asked for; the file behind the foreign link never was.
    EXPECT_EQ(s.requests().size(), sent + 1);

    EXPECT_EQ(run("svc_confirmed", R"({"source":"LoTW","a":"x","b":"y"})"), "ERR: Unknown service");
}

TEST_F(Svc, ConfirmationsEdges) {
    std::string answer;
    TestHttpServer s([&](const HttpReq&) { return ok(answer); });
    serve(s);
    answer = "RESULT=OK&COUNT=0&ADIF=";
    // A zero count with an empty ADIF gives an empty list.
    EXPECT_EQ(run("svc_confirmed", R"({"source":"qrz","a":"K","b":""})"), "[]");
    answer = fx("eqsl/inbox-no-entries.html");
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "[]");
    answer = fx("qrz-logbook/fetch-no-records.txt");
    // Here a FAIL answer is an error carrying its reason, unlike the whole download, where FAIL
    // ended the paging.
    EXPECT_EQ(run("svc_confirmed", R"({"source":"qrz","a":"K","b":""})"), "ERR: no log entries found");
    answer = "<H2>your adif log file has been built</H2><A HREF=\"../x.adi\">";  // the marker is exact
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"),
              "ERR: eQSL login failed: check your callsign and password");
    answer = "<H2>Your ADIF log file has been built</H2><A HREF=\"../x.txt\">";
    // The right marker with a link that is not .adi is an unexpected answer, while a page without
    // the exact marker is read as a failed login.
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"), "ERR: Unexpected answer from eQSL");
    answer = "<html>maintenance</html>";
    EXPECT_EQ(run("svc_confirmed", R"({"source":"eqsl","a":"W1AW","b":"pw"})"),
              "ERR: eQSL login failed: check your callsign and password");
}

}  // namespace
}  // namespace zr
