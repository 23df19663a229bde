/*
 * Runs one HTTPS exchange on a new libcurl easy handle per call: `exchange` sets the options from
 * `Exchange`, and the response body flows through `on_data` into a `Sink` shared with it through
 * CURLOPT_WRITEDATA. The outcome is sorted into an answer or a staged failure. The sink's
 * `over_cap` flag is what tells `exchange` that a write error came from the body cap.
 */
#include "net/curl_exchange.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace zr::net {

namespace {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Lives on `exchange`'s stack for the whole transfer; `handle` lets the callback read the status
// code.
struct Sink {
    CURL* handle = nullptr;
    std::size_t limit = 0;
    bool skip_error_body = false;
    bool over_cap = false;
    std::string body;
};

// Returning anything other than `len` makes libcurl abort the transfer with a write error, which
// is how both refusals below stop reading.
std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t len = size * n;
    if (sink->skip_error_body) {
        long code = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 400) return 0;  // makes libcurl stop with a write error
    }
    // Refuses a whole chunk that would cross the limit. For example, with a limit of 100 bytes, 90
    // already kept and a 20-byte chunk, it sets `over_cap` and keeps none of the chunk.
    if (sink->body.size() + len > sink->limit) {
        sink->over_cap = true;
        return 0;
    }
    sink->body.append(data, len);
    return len;
}

}  // namespace

// std::call_once makes concurrent first calls wait until curl_global_init has run exactly once.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<ExchangeAnswer, ExchangeFailure> exchange(const Exchange& x) {
    using Stage = ExchangeFailure::Stage;
    global_init();
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) return std::unexpected(ExchangeFailure{Stage::Start, CURLE_FAILED_INIT, {}, 0});
    CURL* c = h.get();

    // Credentials travel in queries and bodies: only ever over TLS, also
    // after a redirect, and always with the peer's certificate checked.
    for (CURLoption opt : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
        if (CURLcode rc = curl_easy_setopt(c, opt, "https"); rc != CURLE_OK)
            return std::unexpected(ExchangeFailure{Stage::HttpsLimit, rc, curl_easy_strerror(rc), 0});
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("ZR_HTTP_CA_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);

    Sink sink;
    sink.handle = c;
    sink.limit = x.max_body;
    sink.skip_error_body = x.skip_error_body;
    // libcurl writes a detailed message here during perform, so the buffer must outlive
    // curl_easy_perform.
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, x.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(x.timeout.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, x.max_redirects);
    if (x.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, x.user_agent->c_str());
    if (x.refuse_announced_oversize)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(x.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (x.post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.post_body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, x.post_body->data());
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& line : x.header_lines) {
        // curl_slist_append answers the list's head, or null on failure. The old head is released
        // before reset so it is not freed while the new list still contains it. A failed append
        // leaves the list as it was, without that line.
        if (curl_slist* l = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(l);
        }
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    // The status is read even on failure, so every failure carries the last status seen (0 when
    // none).
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) return ExchangeAnswer{status, std::move(sink.body)};
    // A cap refusal by on_data surfaces as a write error, so `over_cap` and libcurl's
    // announced-size refusal are reported alike as OverCap.
    if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(ExchangeFailure{Stage::OverCap, CURLE_FILESIZE_EXCEEDED,
                                               curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), status});
    // errbuf is preferred because it names the specific cause, where curl_easy_strerror only names
    // the code.
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(ExchangeFailure{Stage::Transfer, rc, std::move(text), status});
}

}  // namespace zr::net
