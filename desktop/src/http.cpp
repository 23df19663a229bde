/*
 * Fetches text over HTTPS with libcurl by GET or POST; both go through perform, which creates one
 * easy handle per call after a single global init. Each transfer allows only https, also for
 * redirects, verifies peer and host, caps the answer size in the write callback and bounds the
 * whole transfer by a timeout. Failures come back as text, with query and fragment cut from any
 * address in curl's message, and the body is returned as UTF-8.
 */
#include "http.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <unicode/unistr.h>

namespace zr {

namespace {

// The answer accumulates in data up to limit; too_big tells perform the transfer was stopped for
// size.
struct Body {
    std::string data;
    std::size_t limit = 0;
    bool too_big = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t len = size * n;
    // The check comes before the append, so data never grows past limit; with limit 0 any
    // non-empty chunk stops the transfer.
    if (body->data.size() + len > body->limit) {
        body->too_big = true;
        return 0;  // makes curl stop with a write error
    }
    body->data.append(ptr, len);
    return len;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string mib_text(std::size_t bytes) {
    // 2097152 gives "2 MiB", 1000 gives "1000 bytes".
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::expected<std::string, std::string> perform(const std::string& url, const HttpOptions& opts,
                                                const std::string* content_type, std::string_view* post_body) {
    static std::once_flag once;
    // call_once makes concurrent first calls initialize libcurl exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("the HTTP client could not be started"));
    CURL* c = curl.get();
    char err[CURL_ERROR_SIZE] = {0};
    Body body;
    body.limit = opts.max_bytes;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Restricting redirects too means a redirect to http fails instead of being followed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, opts.max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private certificate authority (tests with a loopback server); the
    // check itself is never switched off.
    if (const char* ca = std::getenv("ZR_HTTP_CA_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.timeout.count()));
    // Keeps curl from using signals for its timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, opts.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        std::string ct = "Content-Type: " + *content_type;
        curl_slist* l = curl_slist_append(nullptr, ct.c_str());
        // An empty "Expect:" removes the header curl adds to larger POSTs, so the body is sent
        // without waiting for a 100 reply.
        l = curl_slist_append(l, "Expect:");
        headers.reset(l);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode rc = curl_easy_perform(c);
    // Stopping in on_data makes curl report a write error; too_big is checked first so the caller
    // gets the size message instead.
    if (body.too_big) return std::unexpected("the answer is larger than " + mib_text(opts.max_bytes));
    if (rc != CURLE_OK) {
        std::string text = err[0] ? std::string(err) : std::string(curl_easy_strerror(rc));
        return std::unexpected(redact_address_queries(text));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A status of 400 or more is an error even though the transfer itself succeeded.
    if (status >= 400) return std::unexpected("the server answered with HTTP status " + std::to_string(status));

    std::string text;
    // Body bytes that are not UTF-8 become U+FFFD.
    icu::UnicodeString::fromUTF8(body.data).toUTF8String(text);
    return text;
}

}  // namespace

std::expected<std::string, std::string> http_get_text(const std::string& url, const HttpOptions& opts) {
    return perform(url, opts, nullptr, nullptr);
}

std::expected<std::string, std::string> http_post(const std::string& url, std::string_view content_type,
                                                  std::string_view body, const HttpOptions& opts) {
    std::string ct(content_type);
    return perform(url, opts, &ct, &body);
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
