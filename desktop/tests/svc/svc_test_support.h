// The svc_ tests' fixture: a loopback HTTPS server with the run-time test
// authority stands in for every service, and the helpers that read what was
// sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "loopback.h"
#include "svc/svc_http.h"
#include "test_files.h"
#include "test_https_server.h"
#include "test_support.h"

namespace zr::svc_test {

using test::HttpReq;
using test::HttpResp;
using test::TestHttpServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Resolves `rel` with zr_test::fixture, so tests can name fixture files by their relative path.
inline std::string fx(const std::string& rel) { return zr_test::fixture(rel); }

// Turns each "%XX" into the byte with that hex value, for example "x%20y" becomes "x y". A '%'
// without two characters after it is copied unchanged, and '+' stays '+'.
inline std::string pct_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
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
inline Pairs pairs_of(const std::string& encoded) {
    // Splits on '&' and then on the first '='. For example, "a=1&b=x%20y" gives ("a","1"),("b","x
    // y"). An empty string gives no pairs.
    Pairs out;
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t amp = encoded.find('&', start);
        std::string piece = encoded.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        std::size_t eq = piece.find('=');
        // A piece without '=' becomes a key with an empty value. A trailing '&' ends the loop
        // without adding an empty pair.
        out.emplace_back(pct_decode(piece.substr(0, eq)), eq == std::string::npos ? "" : pct_decode(piece.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Returns the first value sent under `key`. "<absent>" tells a missing key apart from one sent
// with an empty value.
inline std::string value_of(const Pairs& p, const std::string& key) {
    for (const auto& [k, v] : p)
        if (k == key) return v;
    return "<absent>";
}

// Keeps every event the program emits, in order, under `mu`. The destructor calls shutdown() while
// `mu` and `events` still exist, so events emitted during shutdown are still recorded.
class RecordingApp : public Program {
public:
    ~RecordingApp() override { shutdown(); }
    void emit_all(const std::string& name, const Json& payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(name, payload);
    }
    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
};

// All nine service hosts. serve() points each one at the test server, and TearDown unsets them.
inline constexpr svc::Host kHosts[] = {svc::Host::QrzXml, svc::Host::QrzLogbook, svc::Host::QslMaster,
                                svc::Host::Lotw,   svc::Host::Eqsl,       svc::Host::Pota,
                                svc::Host::Sota,   svc::Host::Psk,        svc::Host::Solar};

class Svc : public ::testing::Test {
protected:
    // Creating the scoped test authority sets ZR_HTTP_CA_FILE before any request is made. The 10
    // ms tuning and a cleared QRZ session keep one test from slowing down or reusing another's
    // login.
    void SetUp() override {
        ca_.emplace();
        svc::set_tuning({std::chrono::milliseconds(10)});
        svc::qrz_session_clear();
    }
    // Undoes SetUp, so the next test starts with no host overrides, default tuning, no test
    // authority and no QRZ session.
    void TearDown() override {
        for (auto h : kHosts) ::unsetenv(svc::host_env_var(h));
        svc::set_tuning({});
        ca_.reset();
        svc::qrz_session_clear();
    }
    // Overwrites every host variable with this server's base URL, so a single handler receives the
    // requests of all services.
    void serve(TestHttpServer& s) {
        for (auto h : kHosts) ::setenv(svc::host_env_var(h), s.base().c_str(), 1);
    }
    // The command's answer as compact JSON, or "ERR: " and its sentence.
    std::string run(const std::string& name, const std::string& args) {
        auto c = test::call(app, name, args);
        EXPECT_TRUE(c.known && c.answered) << name;
        // A missing answer is reported as "ERR: " followed by the error text, so one string
        // comparison can check either outcome.
        return c.answer ? c.answer->dump() : "ERR: " + c.answer.error();
    }
    // Optional so that SetUp can create it and TearDown can drop it before the QRZ session is
    // cleared.
    std::optional<test::ScopedTestCa> ca_;
    RecordingApp app;
};

inline HttpResp ok(std::string body) { return HttpResp{200, std::move(body), {}}; }

}  // namespace zr::svc_test
