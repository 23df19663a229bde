/*
 * Checks the update check: parsing and comparing version strings, finding the program's version in
 * feeds of many shapes, scraping it from a web page, and update_check asking its three sources in
 * turn. FakeSite answers from a table of paths and records each path asked. That lets the tests
 * see both the order of sources and where the search stops. The last two tests use a local HTTPS
 * server for redirects, the user agent and the real answer.
 */
#include <gtest/gtest.h>

#include <map>

#include "test_https_server.h"
#include "test_support.h"
#include "app/update.h"

using namespace zr;
using zr::test::call;
using zr::test::HttpReq;
using zr::test::HttpResp;
using zr::test::ScopedSite;
using zr::test::TestHttpServer;

TEST(Versions, ParseVersion) {
    // Accepted: surrounding spaces, leading v and V letters, one + before a part, spaces after a
    // dot, leading zeros, and parts up to 4294967295, the largest 32-bit unsigned value. Refused:
    // a larger part, empty parts or a trailing dot, a doubled + or a minus, a suffix such as
    // -beta, and a space between digits.
    const std::pair<const char*, std::optional<Version>> cases[] = {
        {"0.0.8", Version{0, 0, 8}},  {" v1.2 ", Version{1, 2}},     {"vV3", Version{3}},
        {"1. 2", Version{1, 2}},      {"+1.+2", Version{1, 2}},      {"01.2.3", Version{1, 2, 3}},
        {"4294967295", Version{4294967295u}},
        {"4294967296", std::nullopt}, {"1..2", std::nullopt},        {"", std::nullopt},
        {"v", std::nullopt},          {"+", std::nullopt},           {"++1", std::nullopt},
        {"-1", std::nullopt},         {"1.2.", std::nullopt},        {"0.0.9-beta", std::nullopt},
        {"1.2 3", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_version(in), out) << in;
}

TEST(Versions, CompareVersions) {
    // Missing parts count as zero and parts compare as numbers, so 0.0.10 is above 0.0.8. If
    // either side does not parse, the answer is false.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"0.0.8", "0.0.8", false},   {"0.0.8.0", "0.0.8", false}, {"0.0.10", "0.0.8", true},
        {"0.1", "0.0.8", true},      {"0.0.8", "0.0.10", false},  {"1", "0.9.9", true},
        {"0.0.8.1", "0.0.8", true},  {"junk", "0.0.8", false},    {"0.0.9", "junk", false},
    };
    for (const auto& [a, b, gt] : cases) EXPECT_EQ(compare_versions(a, b), gt) << a << " > " << b;
}

TEST(UpdateFeed, FindsThisProgramsVersionInEveryShape) {
    // In arrays, the first entry whose slug, name or id names the program decides alone, even when
    // its version is bad. In objects, the program's own key is tried before the object's version,
    // and the nested programmes, programs, data, items and updates containers are searched. A
    // -beta suffix, a number or a bare string gives nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"version":"v0.0.9"})", "0.0.9"},
        {R"([{"slug":"other","version":"9.9.9"},{"slug":"ZE-RIRURU","version":"0.1.0"}])", "0.1.0"},
        {R"([{"slug":"other","name":"Ze Riruru","version":"0.7.0"}])", "0.7.0"},
        {R"([{"name":"zor ze riruru","version":"0.7.1"}])", "0.7.1"},
        // the first entry that names the program decides alone
        {R"([{"id":"ze-riruru","version":"bad"},{"slug":"ze-riruru","version":"1.0.0"}])", std::nullopt},
        {R"([{"slug":"zor-ze-riruru","version":"1.0.0"}])", std::nullopt},
        // the program's own entry first, then the object's own version
        {R"({"ze-riruru":{"notes":"x"},"version":"0.2.0"})", "0.2.0"},
        {R"({"programmes":{"ze-riruru":{"version":"0.3.0"}},"version":"0.2.0"})", "0.3.0"},
        {R"({"programs":{"ze-riruru":{"version":"0.6.0"}}})", "0.6.0"},
        {R"({"data":{"items":[{"id":"ze riruru","version":" V0.4.0 "}]}})", "0.4.0"},
        {R"({"updates":[{"slug":"other","version":"1.0.0"}],"items":{"version":"0.5.0"}})", "0.5.0"},
        {R"({"version":"0.0.9-beta"})", std::nullopt},
        {R"({"version":9})", std::nullopt},
        {R"("0.9.9")", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& [text, out] : cases) EXPECT_EQ(parse_update_feed(Json::parse(text)), out) << text;

    // A shallow feed is read; an absurdly deep one is not a feed, and is no crash.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += R"({"data":)";
        s += R"({"version":"1.0.0"})";
        return s + std::string(depth, '}');
    };
    EXPECT_EQ(parse_update_feed(Json::parse(nested(5))), "1.0.0");
    EXPECT_EQ(parse_update_feed(Json::parse(nested(200000))), std::nullopt);
}

TEST(UpdatePage, ScrapesTheHighestVersionAfterTheMarkers) {
    std::string e30;
    for (int i = 0; i < 30; ++i) e30 += "\xc3\xa9";  // 30 characters, 60 bytes
    // Markers match regardless of case. After each marker, the first digits within 40 characters
    // must form exactly three dotted parts: a trailing dot is allowed and leading zeros are
    // dropped. The highest version over all markers wins. A year without dots, or a fourth part,
    // ends that marker's match.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<h1>ZOR ZE Riruru version 0.0.10</h1><p>The HF Logger v0.0.9</p>", "0.0.10"},
        {"Logger 2025 release 1.2.3", std::nullopt},  // the first digits (a year) have no dots
        {"logger 01.2.3", "1.2.3"},
        {"logger 1.2.3.", "1.2.3"},
        {"logger 1.2", std::nullopt},
        {"logger 1.2.3.4", std::nullopt},
        {"LOGGER 0.0.9 then logger 0.0.11 and logger 0.0.10", "0.0.11"},
        {"logger" + e30 + " 1.2.3", "1.2.3"},  // 40 characters, not bytes
        {"logger" + std::string(41, ' ') + "1.2.3", std::nullopt},
        {"no markers 9.9.9", std::nullopt},
    };
    for (const auto& [page, out] : cases) EXPECT_EQ(scrape_page_version(page), out) << page;
}

namespace {

// Answers from a table of path -> body; a missing path fails like a 404.
struct FakeSite {
    std::map<std::string, std::string> pages;
    std::vector<std::string> asked;
    Fetch fetch() {
        return [this](const std::string& url) -> std::expected<std::string, std::string> {
            std::string path = url.substr(url.find('/', 8));
            asked.push_back(path);
            auto it = pages.find(path);
            if (it == pages.end()) return std::unexpected(std::string("status 404"));
            return it->second;
        };
    }
};

// The paths of the three sources, in the order update_check asks them: feed, version file, page.
const char* kFeed = "/wp-json/zor/v1/updates/ze-riruru";
const char* kFile = "/zor-ze-riruru/version.json";
const char* kPage = "/zor-ze-riruru/";

}  // namespace

TEST(UpdateCheck, AsksTheSourcesInOrderUntilOneGivesAVersion) {
    ::unsetenv("ZR_SITE_HOST");
    struct Case {
        std::map<std::string, std::string> pages;
        Json latest;
        bool available;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {{{kFeed, R"({"version":"v0.0.9"})"}}, "0.0.9", true, {kFeed}},
        {{{kFeed, "<html>"}, {kFile, R"({"version":"  V1.2 "})"}}, "1.2", true, {kFeed, kFile}},
        {{{kFeed, R"([{"slug":"ze-riruru","version":"x"},{"slug":"ze-riruru","version":"9.0.0"}])"},
          {kFile, R"({"version":"0.0.8"})"}},
         "0.0.8", false, {kFeed, kFile}},
        {{{kFile, R"({"version":"0.0.8.0"})"}}, "0.0.8.0", false, {kFeed, kFile}},
        {{{kFile, R"({"version":1})"}, {kPage, "ZOR ZE Riruru 0.0.10 - logger v0.0.9"}}, "0.0.10", true,
         {kFeed, kFile, kPage}},
        {{{kFile, R"(["0.0.9"])"}, {kPage, "nothing here"}}, nullptr, false, {kFeed, kFile, kPage}},
        {{}, nullptr, false, {kFeed, kFile, kPage}},
    };
    for (const auto& c : cases) {
        FakeSite site{c.pages, {}};
        Json info = update_check(site.fetch());
        EXPECT_EQ(info["latest"], c.latest) << info.dump();
        EXPECT_EQ(info["available"], c.available) << info.dump();
        EXPECT_EQ(site.asked, c.asked) << info.dump();
    }
}

TEST(UpdateCheck, AFeedNestedDeeplyIsReadAndDroppedWithoutRecursion) {
    ::unsetenv("ZR_SITE_HOST");
    // Deep enough to overflow the stack of any recursive reader or destructor.
    const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
    std::string objects;
    for (int i = 0; i < 300'000; ++i) objects += R"({"data":)";
    objects += "1" + std::string(300'000, '}');
    FakeSite site{{{kFeed, deep}, {kFile, objects}, {kPage, "ZOR ZE Riruru 0.0.9"}}, {}};
    Json info = update_check(site.fetch());
    EXPECT_EQ(info["latest"], "0.0.9") << info.dump();
    EXPECT_EQ(site.asked, (std::vector<std::string>{kFeed, kFile, kPage}));
}

TEST(UpdateCheck, OverTheNetworkWithTheProgramsUserAgent) {
    TestHttpServer srv([](const HttpReq& q) {
        // The feed fails with 500, the file redirects once, and the moved file answers. That makes
        // three requests in all, each carrying the update user agent, which differs from the
        // ping's.
        if (q.target == kFeed) return HttpResp{500, "oops", {}};
        if (q.target == kFile) return HttpResp{302, "", {{"Location", "/moved/version.json"}}};
        if (q.target == "/moved/version.json") return HttpResp{200, R"({"version":"v0.1"})", {}};
        return HttpResp{404, "", {}};
    });
    ScopedSite site(srv.host());
    HeadlessApp app;
    auto r = call(app, "check_update");
    ASSERT_TRUE(r.answer) << r.answer.error();
    // url is the page path on the site's host, even though the version came from the redirected
    // file.
    EXPECT_EQ(r.answer->dump(), R"({"available":true,"current":"0.0.8","latest":"0.1","url":"https://)" + srv.host() +
                                    R"(/zor-ze-riruru/"})");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (auto& q : reqs) EXPECT_EQ(q.headers["user-agent"], "RUDAZEdodaz/ze-riruru/0.0.8");
}

TEST(UpdateCheck, NoNetworkMeansNoNewerVersionKnown) {
    // With nothing listening, every source fails, yet the answer is still an object with latest
    // null and available false rather than an error.
    ScopedSite site("127.0.0.1:1");  // nothing listens there
    HeadlessApp app;
    auto r = call(app, "check_update");
    ASSERT_TRUE(r.answer);
    EXPECT_EQ(r.answer->dump(),
              R"({"available":false,"current":"0.0.8","latest":null,"url":"https://127.0.0.1:1/zor-ze-riruru/"})");
}
