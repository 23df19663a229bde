/*
 * Turns a GET or POST into one net::exchange call and reduces every outcome to either the body
 * text or a single error sentence. http_get_text and http_post both go through perform. perform
 * copies the options into the exchange and maps each failure stage to its own sentence. It also
 * treats status 400 and above as failure and re-encodes the body as UTF-8 through ICU. Transfer
 * messages pass through redact_address_queries first.
 */
#include "net/http.h"

#include <optional>
#include <unicode/unistr.h>

#include "net/curl_exchange.h"

namespace zr {

namespace {

// Whole mebibytes print as such: 10485760 gives "10 MiB", 1000 gives "1000 bytes".
std::string mib_text(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::expected<std::string, std::string> perform(const std::string& url, const HttpOptions& opts,
                                                std::optional<std::string_view> content_type,
                                                std::optional<std::string_view> post_body) {
    net::Exchange x;
    x.url = url;
    x.user_agent = opts.user_agent;
    x.timeout = opts.timeout;
    x.max_redirects = opts.max_redirects;
    x.max_body = opts.max_bytes;
    if (post_body) {
        x.post_body = post_body;
        // content_type is only read here, so a POST body needs one; the empty Expect header keeps
        // the client from waiting for a 100-continue reply.
        x.header_lines = {"Content-Type: " + std::string(*content_type), "Expect:"};
    }

    auto r = net::exchange(x);
    if (!r) {
        const auto& f = r.error();
        switch (f.stage) {
            case net::ExchangeFailure::Stage::Start:
                return std::unexpected(std::string("the HTTP client could not be started"));
            case net::ExchangeFailure::Stage::HttpsLimit:
                return std::unexpected(std::string("the HTTP client cannot be limited to https"));
            case net::ExchangeFailure::Stage::OverCap:
                return std::unexpected("the answer is larger than " + mib_text(opts.max_bytes));
            // Transfer falls through to the redacted message below.
            case net::ExchangeFailure::Stage::Transfer: break;
        }
        return std::unexpected(redact_address_queries(f.message));
    }
    if (r->status >= 400) return std::unexpected("the server answered with HTTP status " + std::to_string(r->status));

    std::string text;
    // Sequences that are not valid UTF-8 come back as U+FFFD from this round trip.
    icu::UnicodeString::fromUTF8(r->body).toUTF8String(text);
    return text;
}

}  // namespace

std::expected<std::string, std::string> http_get_text(const std::string& url, const HttpOptions& opts) {
    return perform(url, opts, std::nullopt, std::nullopt);
}

std::expected<std::string, std::string> http_post(const std::string& url, std::string_view content_type,
                                                  std::string_view body, const HttpOptions& opts) {
    return perform(url, opts, content_type, body);
}

std::string redact_address_queries(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t sep = text.find("://", pos);
        if (sep == std::string_view::npos) break;
        // The address runs to the next blank or quote.
        std::size_t end = text.find_first_of(" \t\r\n'\"<>", sep);
        if (end == std::string_view::npos) end = text.size();
        // A ? or # counts only if it falls before the address ends; a later one belongs to other
        // text and is kept.
        std::size_t cut = text.find_first_of("?#", sep);
        if (cut != std::string_view::npos && cut < end) {
            out.append(text.substr(pos, cut - pos));
        } else {
            out.append(text.substr(pos, end - pos));
        }
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace zr
