/*
 * Runs http_get_text end to end against a loopback TLS server from test_https_server.h, with each
 * handler deciding the status, body and headers per request target. The server records the
 * requests it gets, so tests check both what the client returned and what actually reached the
 * wire. Most tests hold a ScopedSite for the server's host around their calls. The cases cover the
 * user agent, certificate checks, the redirect limit and scheme, a 10 MiB answer cap, status
 * handling, time-outs, and error texts that drop the query part of addresses.
 */
#include <gtest/gtest.h>

#include "net/http.h"
#include "test_https_server.h"

using namespace zr;
using namespace std::chrono_literals;
using zr::test::HttpReq;
using zr::test::HttpResp;
using zr::test::ScopedSite;
using zr::test::TestHttpServer;

namespace {

// Every call uses these options; the 8 s default leaves room on a loaded machine, while the
// time-out test passes 300 ms so its stalled server is given up on quickly.
HttpOptions opts(std::chrono::milliseconds timeout = 8000ms) {
    HttpOptions o;
    o.user_agent = "RUDAZEdodaz/test";
    o.timeout = timeout;
    return o;
}

constexpr std::size_t kMiB = 1024 * 1024;

}  // namespace

TEST(Http, GetsTextWithTheUserAgentOverVerifiedTls) {
    // The byte 0xff cannot start a UTF-8 sequence, so the text must come back with that byte
    // replaced rather than the whole answer failing.
    TestHttpServer srv([](const HttpReq&) { return HttpResp{200, "ok \xff end", {}}; });
    ScopedSite site(srv.host());
    auto r = http_get_text(srv.base() + "/feed?x=1", opts());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "ok \xef\xbf\xbd end");  // not UTF-8 becomes U+FFFD
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/feed?x=1");
    EXPECT_EQ(reqs[0].headers["user-agent"], "RUDAZEdodaz/test");
}

TEST(Http, CertificatesAreAlwaysChecked) {
    TestHttpServer srv([](const HttpReq&) { return HttpResp{200, "secret", {}}; });
    ::unsetenv("ZR_HTTP_CA_FILE");  // the system's authorities do not know the test one
    // Without ZR_HTTP_CA_FILE the handshake fails, and the empty request list shows it failed
    // before any request reached the handler.
    auto r = http_get_text(srv.base() + "/", opts());
    EXPECT_FALSE(r);
    EXPECT_TRUE(srv.requests().empty());
}

TEST(Http, FollowsFiveRedirectsButNotSix) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    TestHttpServer srv([](const HttpReq& q) {
        // Targets look like "/hop/N": substr(5) drops "/hop/", and for "/hop/6?key=s3cret"
        // std::stoi reads 6 and stops at the '?'.
        int n = std::stoi(q.target.substr(5));
        if (n == 0) return HttpResp{200, "arrived", {}};
        return HttpResp{302, "", {{"Location", "/hop/" + std::to_string(n - 1)}}};
    });
    ScopedSite site(srv.host());
    auto five = http_get_text(srv.base() + "/hop/5", opts());
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(*five, "arrived");
    // The key in the query must not appear in the failure text.
    auto six = http_get_text(srv.base() + "/hop/6?key=s3cret", opts());
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().find("s3cret"), std::string::npos) << six.error();
    // From /hop/5 there are six requests (5 down to 0, five redirects); from /hop/6 the requests
    // for 6 down to 1 are made and the sixth redirect, to /hop/0, is refused, so another six.
    EXPECT_EQ(srv.requests().size(), 6u + 6u);
}

TEST(Http, RedirectsStayOnHttps) {
    TestHttpServer plain([](const HttpReq&) { return HttpResp{200, "plain", {}}; }, false);
    TestHttpServer srv([&](const HttpReq&) { return HttpResp{301, "", {{"Location", plain.base() + "/x"}}}; });
    ScopedSite site(srv.host());
    EXPECT_FALSE(http_get_text(srv.base() + "/", opts()));
    // Asked directly, the plain server's address fails as well, and its empty request list shows
    // neither call reached it.
    EXPECT_FALSE(http_get_text(plain.base() + "/", opts()));
    EXPECT_TRUE(plain.requests().empty());
}

TEST(Http, AnswersUpToTenMiB) {
    // With and without a Content-Length, exactly at the limit and one byte over.
    for (bool no_length : {false, true}) {
        TestHttpServer srv([&](const HttpReq& q) {
            // /at answers exactly 10 × 1048576 = 10485760 bytes and /over one byte more; with
            // no_length the cap must hold on the bytes counted, not only on an announced length.
            HttpResp r{200, std::string(10 * kMiB + (q.target == "/over" ? 1 : 0), 'a'), {}};
            r.no_length = no_length;
            return r;
        });
        ScopedSite site(srv.host());
        auto at = http_get_text(srv.base() + "/at", opts());
        ASSERT_TRUE(at) << at.error();
        EXPECT_EQ(at->size(), 10 * kMiB);
        auto over = http_get_text(srv.base() + "/over", opts());
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error(), "the answer is larger than 10 MiB");
    }
}

TEST(Http, ErrorStatusesFail) {
    TestHttpServer srv([](const HttpReq& q) {
        // The body is valid JSON, so a failure can only come from the status: 404 for /gone, 399
        // for /odd, 500 otherwise.
        return HttpResp{q.target == "/gone" ? 404 : q.target == "/odd" ? 399 : 500, "{\"version\":\"9.9.9\"}", {}};
    });
    ScopedSite site(srv.host());
    auto r = http_get_text(srv.base() + "/boom", opts());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the server answered with HTTP status 500");
    EXPECT_FALSE(http_get_text(srv.base() + "/gone", opts()));
    // 399 counts as an answer, so the line between success and failure lies above it.
    EXPECT_TRUE(http_get_text(srv.base() + "/odd", opts()));
}

TEST(Http, ASilentServerTimesOut) {
    TestHttpServer srv([](const HttpReq&) {
        HttpResp r;
        r.stall = true;
        return r;
    });
    ScopedSite site(srv.host());
    // The token sits in the query so the check below can show the time-out message does not carry
    // it.
    auto r = http_get_text(srv.base() + "/slow?token=abc123", opts(300ms));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("abc123"), std::string::npos) << r.error();
}

TEST(Http, ErrorTextsLoseQueriesOfAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"no address here", "no address here"},
        {"failed https://h.example/p?key=1&b=2 now", "failed https://h.example/p now"},
        {"at 'https://h.example/a#frag' and http://x/y?z", "at 'https://h.example/a' and http://x/y"},
        {"https://h.example/path", "https://h.example/path"},
    };
    // Each address is cut at its '?' or '#' up to the next blank or quote, and the text around it
    // is kept, as the third case shows.
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_address_queries(in), out) << in;
}
