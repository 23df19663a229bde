// The one libcurl exchange both HTTP clients stand on, against a loopback
// HTTPS server: the two switches that make the program's own requests and
// the online services' requests read answers differently.
#include <gtest/gtest.h>

#include "net/curl_exchange.h"
#include "test_https_server.h"

namespace zr {
namespace {

using test::HttpReq;
using test::HttpResp;
using test::TestHttpServer;
using Stage = net::ExchangeFailure::Stage;

net::Exchange to(const std::string& url) {
    net::Exchange x;
    x.url = url;
    x.timeout = std::chrono::seconds(10);
    return x;
}

TEST(NetExchange, AnnouncedOversizeIsRefusedOnlyWhenAsked) {
    test::ScopedTestCa ca;
    // A redirect whose own body is larger than the cap: read past when only
    // the bytes delivered count, refused on its announced length otherwise.
    TestHttpServer s([](const HttpReq& r) {
        if (r.path == "/big-hop") return HttpResp{302, std::string(64, 'r'), {{"Location", "/end"}}};
        if (r.path == "/big") return HttpResp{200, std::string(64, 'b'), {}};
        return HttpResp{200, "end", {}};
    });
    auto x = to(s.base() + "/big-hop");
    x.max_body = 32;
    auto followed = net::exchange(x);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "end");

    x.refuse_announced_oversize = true;
    auto refused = net::exchange(x);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, Stage::OverCap);
    EXPECT_EQ(refused.error().status, 302);
    EXPECT_EQ(refused.error().message, "Maximum file size exceeded");

    // A final answer over the cap fails the same way with either switch.
    for (bool announced : {false, true}) {
        auto y = to(s.base() + "/big");
        y.max_body = 32;
        y.refuse_announced_oversize = announced;
        auto over = net::exchange(y);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().stage, Stage::OverCap);
        EXPECT_EQ(over.error().status, 200);
    }
}

TEST(NetExchange, ErrorBodiesAreReadUnlessSkipped) {
    test::ScopedTestCa ca;
    TestHttpServer s([](const HttpReq&) { return HttpResp{503, "busy, try later", {}}; });
    auto x = to(s.base() + "/");
    auto kept = net::exchange(x);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->status, 503);
    EXPECT_EQ(kept->body, "busy, try later");

    x.skip_error_body = true;
    auto skipped = net::exchange(x);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().stage, Stage::Transfer);
    EXPECT_EQ(skipped.error().status, 503);
}

TEST(NetExchange, PostSendsTheBodyAndTheHeaderLinesAsGiven) {
    test::ScopedTestCa ca;
    TestHttpServer s([](const HttpReq&) { return HttpResp{200, "ok", {}}; });
    auto x = to(s.base() + "/in");
    const std::string body = "a=1&b=%20";
    x.post_body = body;
    x.header_lines = {"Content-Type: text/plain", "X-Key: k1"};
    x.user_agent = "tester/1";
    auto r = net::exchange(x);
    ASSERT_TRUE(r) << r.error().message;
    auto seen = s.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].headers["content-type"], "text/plain");
    EXPECT_EQ(seen[0].headers["x-key"], "k1");
    EXPECT_EQ(seen[0].headers["user-agent"], "tester/1");

    // Without a user agent set, none is sent; without a body it is a GET.
    auto get = to(s.base() + "/out");
    ASSERT_TRUE(net::exchange(get));
    seen = s.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].headers.count("user-agent"), 0u);
}

}  // namespace
}  // namespace zr
