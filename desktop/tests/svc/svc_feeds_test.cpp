// The HTTP layer under every service (statuses, redirects, transport
// failures, the body cap) and the public feeds: activations, reception
// reports and solar data.
#include <gtest/gtest.h>

#include "svc_test_support.h"

namespace zr {
namespace {

using namespace svc_test;

// ---- the HTTP layer ----------------------------------------------------------------

TEST_F(Svc, StatusesRedirectsAndTransportFailures) {
    // /status/N answers with status N, /hop/N redirects N more times before it arrives, /to-http
    // redirects to a plain-http address, and /latin1 answers with a byte that is not valid UTF-8.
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
    // Any of these statuses becomes the same sentence with its code, whatever the body says.
    for (int status : {401, 409, 422, 500})
        EXPECT_EQ(svc::http_get(s.base() + "/status/" + std::to_string(status), {}).error(),
                  "The server answered with an error (" + std::to_string(status) + ")");
    // Five hops arrive; six would need one redirect past the limit of five.
    EXPECT_EQ(svc::http_get(s.base() + "/hop/5", {}), "arrived");
    EXPECT_EQ(svc::http_get(s.base() + "/hop/6", {}).error(),
              "Could not reach the server: Maximum (5) redirects followed");
    // The redirect from HTTPS to plain HTTP fails as a transport error; only the prefix is checked
    // because the rest of the text comes from the transport.
    auto plain = svc::http_get(s.base() + "/to-http", {});
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().starts_with("Could not reach the server: ")) << plain.error();
    // The lone byte 0xF6 is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(svc::http_get(s.base() + "/latin1", {}), "K\xEF\xBF\xBDln");

    // A closed port: the sentence carries neither the query nor the password.
    const std::string dead = "https://127.0.0.1:" + std::to_string(test::free_port());
    // free_port yields a port with nothing listening, and the password rides in the query string
    // that the error must not echo.
    auto refused = svc::http_get(dead + "/xml/current/", {{"password", "s3cret-pw"}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not reach the server: ")) << refused.error();
    EXPECT_EQ(refused.error().find("s3cret"), std::string::npos);
    EXPECT_EQ(refused.error().find("password"), std::string::npos);

    // Without the test authority the server's certificate is refused.
    ca_.reset();
    // /hop/0 would answer at once, so this failure can only come from the certificate.
    auto untrusted = svc::http_get(s.base() + "/hop/0", {});
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("Could not reach the server: ")) << untrusted.error();
}

TEST_F(Svc, BodyCap) {
    // The path gives the body length wanted: /N answers with N bytes of x.
    TestHttpServer s([](const HttpReq& r) { return ok(std::string(std::stoul(r.path.substr(1)), 'x')); });
    auto exact = svc::http_get(s.base() + "/" + std::to_string(svc::kMaxBody), {});
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), svc::kMaxBody);
    // One byte over the cap fails, and this message carries no "Could not reach the server"
    // prefix.
    EXPECT_EQ(svc::http_get(s.base() + "/" + std::to_string(svc::kMaxBody + 1), {}).error(),
              "Maximum file size exceeded");
}

// ---- public feeds ---------------------------------------------------------------------

TEST_F(Svc, ActivationLists) {
    TestHttpServer s([](const HttpReq& r) {
        return ok(fx(r.path == "/spot/activator" ? "pota/spot-activator.json" : "sota/spots-api2.json"));
    });
    serve(s);
    // Both sides go through Json and dump, so the feed is passed on as the same JSON value,
    // whatever its spacing.
    EXPECT_EQ(run("svc_activations", R"({"kind":"pota","minutes":5})"), Json(fx("pota/spot-activator.json")).dump());
    // The SOTA window is held between 1 and 1440 minutes: 0 asks for 1 and 5000 for 1440, as
    // requests 1 and 2 show.
    run("svc_activations", R"({"kind":"sota","minutes":0})");
    run("svc_activations", R"({"kind":"sota","minutes":5000})");
    EXPECT_EQ(run("svc_activations", R"({"kind":"sota","minutes":60})"), Json(fx("sota/spots-api2.json")).dump());
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].path, "/api/spots/1/all/all");
    EXPECT_EQ(reqs[2].path, "/api/spots/1440/all/all");
    EXPECT_EQ(reqs[3].path, "/api/spots/60/all/all");
    EXPECT_EQ(run("svc_activations", R"({"kind":"POTA","minutes":5})"), "ERR: Unknown list");
    // Negative minutes are refused while the arguments are parsed; only the start of the message
    // is compared.
    EXPECT_EQ(run("svc_activations", R"({"kind":"pota","minutes":-1})").substr(0, 48),
              "ERR: invalid args `minutes` for command `svc_act");
}

TEST_F(Svc, ReceptionReports) {
    TestHttpServer s([](const HttpReq&) { return ok(fx("pskreporter/query-sender-w1aw.xml")); });
    serve(s);
    // The call is trimmed but its case is kept. sinceS becomes a negative flowStartSeconds held
    // between 60 and 172800, so 0 asks for -60 and 999999 for -172800.
    auto out = run("svc_psk", R"({"call":" W1aw ","sinceS":0})");
    EXPECT_TRUE(out.starts_with(R"([{"receiver":"DL1ABC","locator":"JO62qm","freq_hz":14075631,)"
                                R"("time_s":1715798910,"mode":"FT8","snr":-14},)"))
        << out;
    // A report that has no SNR gives null.
    EXPECT_NE(out.find(R"("snr":null)"), std::string::npos);
    run("svc_psk", R"({"call":"W1AW","sinceS":3600})");
    run("svc_psk", R"({"call":"W1AW","sinceS":999999})");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].path, "/query");
    EXPECT_EQ(pairs_of(reqs[0].query), (Pairs{{"senderCallsign", "W1aw"}, {"flowStartSeconds", "-60"}}));
    EXPECT_EQ(value_of(pairs_of(reqs[1].query), "flowStartSeconds"), "-3600");
    EXPECT_EQ(value_of(pairs_of(reqs[2].query), "flowStartSeconds"), "-172800");
    EXPECT_EQ(run("svc_psk", R"({"call":"  ","sinceS":60})"), "ERR: Set your callsign in Settings first.");
    EXPECT_EQ(s.requests().size(), 3u);
}

TEST_F(Svc, SolarData) {
    std::string file = "solar/solarxml.xml";
    TestHttpServer s([&](const HttpReq&) { return ok(fx(file)); });
    serve(s);
    EXPECT_EQ(run("svc_solar", "{}"),
              R"({"updated":"15 May 2024 1814 GMT","flux":172.0,"a_index":9,"k_index":2.0,"sunspots":151,"bands":[)"
              R"({"name":"80m-40m","day":"Fair","night":"Good"},{"name":"30m-20m","day":"Good","night":"Good"},)"
              R"({"name":"17m-15m","day":"Good","night":"Fair"},{"name":"12m-10m","day":"Fair","night":"Poor"}]})");
    EXPECT_EQ(s.requests()[0].path, "/solarxml.php");
    // An HTML page where the XML should be gives a fixed error instead of empty data.
    file = "solar/error-page.html";
    EXPECT_EQ(run("svc_solar", "{}"), "ERR: Unexpected answer from the solar data feed");
}

TEST_F(Svc, SolarNumbersThatJsonCannotSpell) {
    TestHttpServer s([](const HttpReq&) {
        return ok("<solardata><solarflux>0.1</solarflux><kindex>inf</kindex><aindex>1e3</aindex></solardata>");
    });
    serve(s);
    // A small flux passes through. An infinite k index and an a index written with an exponent
    // both become null, and absent fields give null or an empty band list.
    EXPECT_EQ(run("svc_solar", "{}"),
              R"({"updated":null,"flux":0.1,"a_index":null,"k_index":null,"sunspots":null,"bands":[]})");
}

}  // namespace
}  // namespace zr
