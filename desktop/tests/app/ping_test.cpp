/*
 * Checks the usage ping and the network check. It covers which install ids are accepted, how the
 * ping body is built and cut, and that the POST carries its headers. It also checks that the
 * command answers null whatever happens to the send, and which targets net_check tries and in what
 * order. A local test HTTPS server receives the site's requests through ScopedSite, and loopback
 * ports give one closed and one open target.
 */
#include <gtest/gtest.h>

#include "app/ping.h"
#include "loopback.h"
#include "test_https_server.h"
#include "test_support.h"

using namespace zr;
using namespace std::chrono_literals;
using zr::test::call;
using zr::test::LoopbackPort;
using zr::test::HttpReq;
using zr::test::HttpResp;
using zr::test::ScopedSite;
using zr::test::TestHttpServer;

namespace {

std::string ping_args(const std::string& id, const std::string& locale, const std::string& state) {
    Json j = {{"installId", id}, {"locale", locale}, {"state", state}};
    return j.dump();
}

}  // namespace

TEST(Ping, InstallIdRule) {
    // An id must be 8 to 64 characters of ASCII letters, digits and hyphens. Underscores, spaces,
    // non-ASCII letters and the empty id are refused.
    const std::pair<std::string, bool> cases[] = {
        {std::string(7, 'a'), false},  {std::string(8, 'a'), true},  {std::string(64, '7'), true},
        {std::string(65, 'a'), false}, {"abcd-1234-EF", true},       {"abcd_12345", false},
        {"abcd 12345", false},         {"abcdé12345", false},        {"", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(valid_install_id(id), ok) << id;
}

TEST(Ping, BodyIsCompactAlphabeticalAndCutByCharacters) {
    // Keys are alphabetical with no spaces, and app, os and version are filled in by ping_body
    // itself.
    EXPECT_EQ(ping_body("0f3a9c2e-77aa", "de-DE", "alive"),
              R"({"app":"ze-riruru","install_id":"0f3a9c2e-77aa","locale":"de-DE","os":"linux","state":"alive","version":"0.0.8"})");
    // Fields are cut by characters, not bytes. The locale keeps its first 12 characters, so the
    // trailing quote goes, and starting-up keeps its first 8.
    Json cut = Json::parse(ping_body("0f3a9c2e", "ééééééééééééééééééé\"", "starting-up"));
    EXPECT_EQ(cut["locale"], "éééééééééééé");
    EXPECT_EQ(cut["state"], "starting");
}

TEST(Ping, PostsTheBodyWithItsHeadersAndIgnoresTheAnswer) {
    // The server answers 500 and the command still answers null, so the reply plays no part in the
    // answer.
    TestHttpServer srv([](const HttpReq&) { return HttpResp{500, "down", {}}; });
    ScopedSite site(srv.host());
    HeadlessApp app;
    const std::string id(64, 'b');
    auto r = call(app, "send_ping", ping_args(id, "en-US-x-twenty-chars", "start"));
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_TRUE(r.answer->is_null());
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/wp-json/zor/v1/ping");
    EXPECT_EQ(reqs[0].headers["user-agent"], "RUDAZEdodaz/0.0.8");
    int content_types = 0;
    // Counts Content-Type lines case-insensitively over their first 13 bytes, so a duplicate under
    // another spelling would also be caught.
    for (const auto& line : reqs[0].header_lines)
        if (line.size() >= 13 && strncasecmp(line.c_str(), "content-type:", 13) == 0) ++content_types;
    EXPECT_EQ(content_types, 1);
    EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
    EXPECT_EQ(reqs[0].body, R"({"app":"ze-riruru","install_id":")" + id +
                                R"(","locale":"en-US-x-twen","os":"linux","state":"start","version":"0.0.8"})");
}

// An id that fails the rule sends nothing, and an unreachable site only fails the send. Either way
// the caller sees null.
TEST(Ping, BadIdOrNoSiteStillAnswersNull) {
    TestHttpServer srv([](const HttpReq&) { return HttpResp{200, "", {}}; });
    HeadlessApp app;
    {
        ScopedSite site(srv.host());
        auto r = call(app, "send_ping", ping_args("short", "en", "alive"));
        ASSERT_TRUE(r.answer);
        EXPECT_TRUE(r.answer->is_null());
        EXPECT_TRUE(srv.requests().empty());
    }
    ScopedSite nowhere("127.0.0.1:1");
    auto r = call(app, "send_ping", ping_args("abcdefgh", "en", "alive"));
    ASSERT_TRUE(r.answer);
    EXPECT_TRUE(r.answer->is_null());
}

TEST(NetCheck, TargetsAreTheSiteOn443ThenTheProbe) {
    ::unsetenv("ZR_SITE_HOST");
    ::unsetenv("ZR_NET_PROBE");
    // Without overrides the site comes first on port 443, then the probe. Each env variable
    // replaces its own target.
    EXPECT_EQ(reachability_targets(), (std::vector<std::string>{"quorvex.com:443", "1.1.1.1:443"}));
    ::setenv("ZR_SITE_HOST", "127.0.0.1:8443", 1);
    ::setenv("ZR_NET_PROBE", "[::1]:9", 1);
    EXPECT_EQ(reachability_targets(), (std::vector<std::string>{"127.0.0.1:8443", "[::1]:9"}));
    ::unsetenv("ZR_SITE_HOST");
    ::unsetenv("ZR_NET_PROBE");
}

TEST(NetCheck, AnswersTheTimeToTheFirstTargetThatConnects) {
    LoopbackPort closed(false), open(true);
    // The closed target is tried first and fails, so success shows the list is walked until one
    // connects.
    auto r = check_reachable({closed.target(), open.target()}, 4000ms);
    ASSERT_TRUE(r) << r.error();

    // Through the command, with the site's name unresolvable and the probe closed.
    ::setenv("ZR_SITE_HOST", "nowhere.invalid", 1);
    ::setenv("ZR_NET_PROBE", closed.target().c_str(), 1);
    HeadlessApp app;
    auto none = call(app, "net_check");
    ASSERT_FALSE(none.answer);
    EXPECT_EQ(none.answer.error(), "No internet connection");

    ::setenv("ZR_NET_PROBE", open.target().c_str(), 1);
    // Unknown payload keys are ignored, and the answer is an unsigned number, the time taken.
    auto some = call(app, "net_check", "{\"ignored\":1}");
    ASSERT_TRUE(some.answer) << some.answer.error();
    EXPECT_TRUE(some.answer->is_number_unsigned());
    ::unsetenv("ZR_SITE_HOST");
    ::unsetenv("ZR_NET_PROBE");
}
