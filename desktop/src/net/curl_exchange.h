// One HTTPS exchange on libcurl, shared by the program's own requests
// (http.h) and the online services (svc_http.h): a fresh handle per call,
// https only (redirects too), the peer's certificate and host name always
// checked, an overall time-out, a redirect limit and a cap on the body. The
// callers turn the outcome into their own sentences; nothing here scrubs or
// words errors for the operator.
//
// $ZR_HTTP_CA_FILE names a PEM file of certificate authorities to trust in
// place of the system's (tests with a loopback server); the check itself is
// never switched off.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::net {

// Starts libcurl once per process; safe from any thread.
void global_init();

struct Exchange {
    std::string url;
    // Sent as the body of a POST; a GET without it. The bytes must outlive
    // the call.
    std::optional<std::string_view> post_body;
    std::vector<std::string> header_lines;   // "Name: value", sent as given
    std::optional<std::string> user_agent;   // libcurl sends none unless set
    std::chrono::milliseconds timeout{8000};  // the whole exchange
    long max_redirects = 5;
    std::size_t max_body = 10u * 1024 * 1024;
    // Also refuse an answer whose announced length is beyond `max_body`
    // before reading it (redirect answers included).
    bool refuse_announced_oversize = false;
    // Stop reading as soon as the status is 400 or above: the body of an
    // error answer is not wanted.
    bool skip_error_body = false;
};

struct ExchangeAnswer {
    long status = 0;
    std::string body;  // the bytes as they came
};

struct ExchangeFailure {
    enum class Stage {
        Start,        // no handle could be made
        HttpsLimit,   // libcurl refused to be limited to https
        OverCap,      // the body is (or was announced) larger than max_body
        Transfer,     // the exchange itself failed
    } stage = Stage::Transfer;
    int curl_code = 0;    // the CURLcode
    std::string message;  // libcurl's description, queries not scrubbed
    long status = 0;      // the last status seen, 0 when none
};

std::expected<ExchangeAnswer, ExchangeFailure> exchange(const Exchange& x);

}  // namespace zr::net
