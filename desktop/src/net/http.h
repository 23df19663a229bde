// Small HTTPS client for the program's own requests (update check, usage
// ping): one request, HTTPS only (redirects too), certificates always
// checked, an overall time-out, at most 5 redirects, status 400 and above a
// failure, and the answer read as text of at most 10 MiB.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zr {

struct HttpOptions {
    std::string user_agent;
    std::chrono::milliseconds timeout{8000};  // the whole exchange
    long max_redirects = 5;
    std::size_t max_bytes = 10u * 1024 * 1024;
};

// GET `url`; the answer's body as UTF-8 text (bytes that are not UTF-8
// become U+FFFD), or one error sentence that never carries a query string.
std::expected<std::string, std::string> http_get_text(const std::string& url, const HttpOptions& opts);

// POST `body` with the given Content-Type; the answer's body or an error.
std::expected<std::string, std::string> http_post(const std::string& url, std::string_view content_type,
                                                  std::string_view body, const HttpOptions& opts);

// Removes query and fragment from every address in `text` ("https://h/p?k=v"
// becomes "https://h/p"), so error sentences never show keys or tokens.
std::string redact_address_queries(std::string_view text);

}  // namespace zr
