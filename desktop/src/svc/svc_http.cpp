/*
 * Builds and sends the HTTPS requests behind the online-service commands and turns each outcome
 * into either a body or a sentence for the operator. Callers fill an HttpRequest and go through
 * perform, which encodes query and form pairs, hands the exchange to the curl layer and sorts the
 * result into answers and three kinds of failure; body_or_sentence flattens that into text. Texts
 * that may reach the operator pass through scrub or redact so that credentials and query strings
 * are masked. Two pieces of state are shared, each under its own mutex: the tuning values, and the
 * cached QRZ XML session that login sets, lookup reads and qrz_session_clear drops.
 */
#include "svc/svc_http.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "net/curl_exchange.h"
#include "vx/text.h"

namespace zr::svc {

namespace {

constexpr const char* kQrzAgent = "vrs-mx-bmnzyd5.3";

// Guards g_tuning, since tuning and set_tuning may run on different pool threads.
std::mutex g_tuning_mu;
Tuning g_tuning;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl (7.82 on) ignores the handle argument of curl_easy_escape.
std::string escape(const std::string& s) {
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// Joins the pairs as k=v&k=v in the given order, with both sides percent-encoded: {{"a","x
// y"},{"b","1"}} gives a=x%20y&b=1. An empty list gives an empty string.
std::string encode_pairs(const Pairs& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += escape(k);
        out += '=';
        out += escape(v);
    }
    return out;
}

// Keeps query strings out of a text meant for the operator: they may carry
// credentials.
std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    for (std::size_t p = text.find("://"); p != std::string::npos; p = text.find("://", p + 3)) {
        std::size_t q = text.find('?', p);
        if (q == std::string::npos) break;
        std::size_t end = text.find_first_of(" \t\r\n'\"", q);
        if (end == std::string::npos) end = text.size();
        text.erase(q, end - q);
    }
    return redact(std::move(text), secrets);
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos; }

}  // namespace

// Replaces each occurrence of each secret with ***, once in its trimmed spelling and once as
// given. Values shorter than four characters are skipped. Each search resumes three characters
// past the last replacement, which is just after the inserted ***.
std::string redact(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& raw : secrets) {
        // Both spellings: services echo the value as sent or trimmed.
        for (std::string_view s : {vx::trim_ws(raw), std::string_view(raw)}) {
            if (s.size() < 4) continue;
            for (std::size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 3))
                text.replace(p, s.size(), "***");
        }
    }
    return text;
}

const char* host_env_var(Host h) {
    switch (h) {
        case Host::QrzXml: return "ZR_QRZ_XML_URL";
        case Host::QrzLogbook: return "ZR_QRZ_LOGBOOK_URL";
        case Host::QslMaster: return "ZR_QSLMASTER_URL";
        case Host::Lotw: return "ZR_LOTW_URL";
        case Host::Eqsl: return "ZR_EQSL_URL";
        case Host::Pota: return "ZR_POTA_URL";
        case Host::Sota: return "ZR_SOTA_URL";
        case Host::Psk: return "ZR_PSK_URL";
        case Host::Solar: return "ZR_SOLAR_URL";
    }
    return "";
}

std::string base_url(Host h) {
    std::string url;
    if (const char* env = std::getenv(host_env_var(h)); env && *env) {
        url = env;
    } else {
        switch (h) {
            case Host::QrzXml: url = "https://xmldata.qrz.com"; break;
            case Host::QrzLogbook: url = "https://logbook.qrz.com"; break;
            // No public address of this service is known; the operator's
            // installation names it in ZR_QSLMASTER_URL.
            case Host::QslMaster: url = ""; break;
            case Host::Lotw: url = "https://lotw.arrl.org"; break;
            case Host::Eqsl: url = "https://www.eqsl.cc"; break;
            case Host::Pota: url = "https://api.pota.app"; break;
            case Host::Sota: url = "https://api2.sota.org.uk"; break;
            case Host::Psk: url = "https://retrieve.pskreporter.info"; break;
            case Host::Solar: url = "https://www.hamqsl.com"; break;
        }
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Returns a copy taken under the lock, so a reader such as fetch_page's retry loop gets a
// consistent snapshot even while set_tuning runs.
Tuning tuning() {
    std::lock_guard lock(g_tuning_mu);
    return g_tuning;
}

void set_tuning(Tuning t) {
    std::lock_guard lock(g_tuning_mu);
    g_tuning = std::move(t);
}

// The query is appended after '?' or '&', depending on whether the address already has a '?'. A
// form body also adds the urlencoded Content-Type. Redirects are capped at five and bodies at
// kMaxBody, and transport texts are scrubbed with the request's secrets.
std::expected<HttpAnswer, HttpFailure> perform(const HttpRequest& req) {
    auto transport = [&](std::string text) {
        return std::unexpected(HttpFailure{HttpFailure::Kind::Transport, 0, scrub(std::move(text), req.secrets)});
    };
    if (req.url.empty()) return transport("no address is set for this service");

    net::Exchange x;
    x.url = req.url;
    if (!req.query.empty()) x.url += (x.url.find('?') == std::string::npos ? "?" : "&") + encode_pairs(req.query);
    std::string form;
    if (req.form) {
        form = encode_pairs(*req.form);
        x.post_body = form;
    }
    for (const auto& [k, v] : req.headers) {
        // A line break in a header value would let it add headers of its own.
        if (has_line_break(k) || has_line_break(v)) return transport("a request header holds a line break");
        x.header_lines.push_back(k + ": " + v);
    }
    if (req.form) x.header_lines.emplace_back("Content-Type: application/x-www-form-urlencoded");
    x.timeout = req.timeout;
    x.max_redirects = 5;
    x.max_body = kMaxBody;
    x.refuse_announced_oversize = true;
    x.skip_error_body = !req.keep_error_body;

    auto r = net::exchange(x);
    using Stage = net::ExchangeFailure::Stage;
    if (!r && r.error().stage == Stage::Start) return transport("the HTTP client could not start");
    if (!r && r.error().stage == Stage::HttpsLimit) return transport("the HTTP client cannot be limited to https");
    const long code = r ? r->status : r.error().status;
    // Codes below 200 and any 3xx count as not final, so a failure then is a transport problem
    // rather than the server's answer. A 404 without keep_error_body becomes a Status failure;
    // with keep_error_body set, the 404 and its body come back as an answer.
    const bool final_answer = code >= 200 && !(code >= 300 && code < 400);

    if (final_answer && code >= 400 && !req.keep_error_body)
        return std::unexpected(HttpFailure{HttpFailure::Kind::Status, code, {}});
    if (r) return HttpAnswer{code, vx::utf8_lossy(r->body)};
    // An over-long body on a final answer gives an empty body to callers that keep error bodies,
    // so they still see the status. Other callers get a Body failure.
    if (r.error().stage == Stage::OverCap) {
        if (req.keep_error_body && final_answer) return HttpAnswer{code, {}};
        return std::unexpected(HttpFailure{HttpFailure::Kind::Body, code, r.error().message});
    }
    std::string text = std::move(r.error().message);
    if (final_answer) {
        // The answer came but its body could not be read whole.
        if (req.keep_error_body) return HttpAnswer{code, {}};
        return std::unexpected(HttpFailure{HttpFailure::Kind::Body, code, scrub(text, req.secrets)});
    }
    return transport(std::move(text));
}

// Status failures carry only the code: a 503 reads "The server answered with an error (503)".
std::string http_error_text(const HttpFailure& f) {
    switch (f.kind) {
        case HttpFailure::Kind::Transport: return "Could not reach the server: " + f.text;
        case HttpFailure::Kind::Status: return "The server answered with an error (" + std::to_string(f.status) + ")";
        case HttpFailure::Kind::Body: return f.text;
    }
    return f.text;
}

namespace {

// Any failure becomes its sentence and any answer becomes its body. Because keep_error_body is
// left unset, 4xx and 5xx answers arrive here as failures.
Text body_or_sentence(const HttpRequest& req) {
    auto r = perform(req);
    if (!r) return std::unexpected(http_error_text(r.error()));
    return std::move(r->body);
}

bool blank(const std::string& s) { return vx::trim_ws(s).empty(); }

// The cached QRZ XML session: (user name as sent at login, session key).
std::mutex g_session_mu;
// Pairs the key with the user name it was issued to, so lookup reuses the key only for that same
// name. It stays empty until the first successful login.
std::optional<std::pair<std::string, std::string>> g_session;

std::optional<std::pair<std::string, std::string>> session_copy() {
    std::lock_guard lock(g_session_mu);
    return g_session;
}

}  // namespace

Text http_get(const std::string& url, const Pairs& query) {
    HttpRequest req;
    req.url = url;
    req.query = query;
    return body_or_sentence(req);
}

// qrzxml_test calls this so that its lookup has to prove the login itself and cannot lean on a
// cached key.
void qrz_session_clear() {
    std::lock_guard lock(g_session_mu);
    g_session.reset();
}

// The reply is parsed with an empty call because only a key or an error is expected. A key is
// cached together with the user name before it is returned; a session or error reply becomes "QRZ
// login failed: " followed by the service's text.
std::expected<std::string, std::string> qrz_xml_login(const std::string& user, const std::string& pass) {
    HttpRequest req;
    req.url = base_url(Host::QrzXml) + "/xml/current/";
    req.query = {{"username", user}, {"password", pass}, {"agent", kQrzAgent}};
    req.secrets = {pass};
    auto body = body_or_sentence(req);
    if (!body) return std::unexpected(body.error());
    auto reply = vx::parse_qrz_lookup(*body, "");
    if (auto* k = std::get_if<vx::QrzKey>(&reply)) {
        std::lock_guard lock(g_session_mu);
        g_session = std::pair(user, k->key);
        return k->key;
    }
    if (auto* s = std::get_if<vx::QrzSession>(&reply)) return std::unexpected("QRZ login failed: " + s->text);
    if (auto* e = std::get_if<vx::QrzError>(&reply)) return std::unexpected("QRZ login failed: " + e->sentence);
    return std::unexpected(std::string("Unexpected answer from the QRZ XML service"));
}

std::expected<vx::QrzInfo, std::string> qrz_xml_lookup(const std::string& user, const std::string& pass,
                                                       const std::string& call) {
    if (blank(user) || pass.empty())
        return std::unexpected(
            std::string("QRZ lookup isn't set up. Add your QRZ username and password in Settings, Online services."));
    std::string key;
    // The cache is matched on user name alone, so a new password under the same name keeps the old
    // key until the service answers with a session message.
    if (auto s = session_copy(); s && s->first == user) {
        key = s->second;
    } else {
        auto k = qrz_xml_login(user, pass);
        if (!k) return std::unexpected(k.error());
        key = *k;
    }
    // At most two lookups run. A session reply to the first one triggers a fresh login and a
    // retry; a session reply to the second one is returned as the error. Any reply that is not
    // found, error or key is read as a session message.
    for (int attempt = 0;; ++attempt) {
        HttpRequest req;
        req.url = base_url(Host::QrzXml) + "/xml/current/";
        req.query = {{"s", key}, {"callsign", call}};
        req.secrets = {key};
        auto body = body_or_sentence(req);
        if (!body) return std::unexpected(body.error());
        auto reply = vx::parse_qrz_lookup(*body, call);
        if (auto* f = std::get_if<vx::QrzFound>(&reply)) return std::move(f->info);
        if (auto* e = std::get_if<vx::QrzError>(&reply)) return std::unexpected(e->sentence);
        if (std::holds_alternative<vx::QrzKey>(reply))
            return std::unexpected(std::string("Unexpected answer from the QRZ XML service"));
        const auto& session = std::get<vx::QrzSession>(reply);
        if (attempt > 0) return std::unexpected(session.text);
        // The session expired: log in once more and ask again.
        auto k = qrz_xml_login(user, pass);
        if (!k) return std::unexpected(k.error());
        key = *k;
    }
}

namespace {

constexpr const char* kQrzKeyMissing = "QRZ Logbook API key isn't set. Add it in Settings, Online services.";

// Every logbook call is a form POST to /api, with the key masked in failure texts. A blank key
// fails before any request is made.
Text qrz_logbook_post(const std::string& key, Pairs form, std::chrono::milliseconds limit) {
    if (blank(key)) return std::unexpected(std::string(kQrzKeyMissing));
    HttpRequest req;
    req.url = base_url(Host::QrzLogbook) + "/api";
    req.form = std::move(form);
    req.timeout = limit;
    req.secrets = {key};
    return body_or_sentence(req);
}

}  // namespace

// STATUS, INSERT and the plain FETCH use the short limit. The ADIF field is added only when a
// record is given.
Text qrz_logbook_request(const std::string& key, const std::string& action, const std::optional<std::string>& adif) {
    Pairs form = {{"KEY", key}, {"ACTION", action}};
    if (adif) form.emplace_back("ADIF", *adif);
    return qrz_logbook_post(key, std::move(form), kShortLimit);
}

Text qrz_logbook_fetch(const std::string& key, const std::string& option) {
    return qrz_logbook_post(key, {{"KEY", key}, {"ACTION", "FETCH"}, {"OPTION", option}}, kLongLimit);
}

// keep_error_body lets statuses such as 409, 422 and 401 reach the callers in svc.cpp together
// with their bodies. The key is sent as the raw Authorization value, and only failures that yield
// no answer become sentences here.
std::expected<HttpAnswer, std::string> qslmaster_upload(const std::string& key, const std::string& adif) {
    HttpRequest req;
    req.url = base_url(Host::QslMaster);
    if (req.url.empty())
        return std::unexpected(std::string("Could not reach the server: QSL Master's address is not configured (") +
                               host_env_var(Host::QslMaster) + ")");
    req.url += "/api/add-adif";
    req.form = Pairs{{"ADIF", adif}};
    req.headers = {{"Authorization", key}};
    req.keep_error_body = true;
    req.secrets = {key};
    auto r = perform(req);
    if (!r) return std::unexpected(http_error_text(r.error()));
    return std::move(*r);
}

// lotw_confirmations passes a date before any contact to get the whole history, and lotw_test
// passes a date in the future. A body that the report check rejects becomes that check's text,
// even when the status is 200.
Text lotw_report_query(const std::string& user, const std::string& pass, const std::optional<std::string>& since,
                       std::chrono::milliseconds limit) {
    if (blank(user) || pass.empty())
        return std::unexpected(
            std::string("LoTW isn't set up. Add your username and password in Settings, Online services."));
    HttpRequest req;
    req.url = base_url(Host::Lotw) + "/lotwuser/lotwreport.adi";
    req.query = {{"login", user}, {"password", pass}, {"qso_query", "1"}, {"qso_qsl", "yes"}, {"qso_qsldetail", "yes"}};
    if (since) req.query.emplace_back("qso_qslsince", *since);
    req.timeout = limit;
    req.secrets = {pass};
    auto body = body_or_sentence(req);
    if (!body) return body;
    if (auto bad = vx::check_lotw_report(*body)) return std::unexpected(*bad);
    return body;
}

namespace {

struct UrlParts {
    std::string scheme, host, port;
};

std::optional<UrlParts> url_parts(CURLU* u) {
    UrlParts p;
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &p.scheme}, {CURLUPART_HOST, &p.host}}) {
        char* v = nullptr;
        if (curl_url_get(u, part, &v, 0) != CURLUE_OK) return std::nullopt;
        *out = v;
        curl_free(v);
    }
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &v, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    p.port = v;
    curl_free(v);
    for (char& ch : p.host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : p.scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return p;
}

// The link resolved against the page's address, when it stays on https on
// the page's own host; nothing otherwise.
std::optional<std::string> resolve_same_host(const std::string& page_url, const std::string& link) {
    net::global_init();
    std::unique_ptr<CURLU, UrlDeleter> base(curl_url());
    std::unique_ptr<CURLU, UrlDeleter> target(curl_url());
    if (!base || !target) return std::nullopt;
    if (curl_url_set(base.get(), CURLUPART_URL, page_url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(target.get(), CURLUPART_URL, page_url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(target.get(), CURLUPART_URL, link.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto a = url_parts(base.get());
    auto b = url_parts(target.get());
    if (!a || !b || b->scheme != "https" || a->host != b->host || a->port != b->port) return std::nullopt;
    char* full = nullptr;
    if (curl_url_get(target.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
    std::string out = full;
    curl_free(full);
    return out;
}

}  // namespace

// Works in two requests. The first fetches the inbox page, which must announce a built log. The
// second fetches the linked file, but only if the link stays on the same https host; the file must
// contain the ADIF header tag, and this request carries no credentials.
Text eqsl_download_inbox(const std::string& call, const std::string& pass, const std::optional<std::string>& since) {
    if (blank(call) || pass.empty())
        return std::unexpected(
            std::string("eQSL isn't set up. Add your callsign and password in Settings, Online services."));
    HttpRequest req;
    req.url = base_url(Host::Eqsl) + "/qslcard/DownloadInBox.cfm";
    req.query = {{"UserName", call}, {"Password", pass}, {"ConfirmedOnly", "1"}};
    if (since) req.query.emplace_back("RcvdSince", *since);
    req.secrets = {pass};
    auto page = body_or_sentence(req);
    if (!page) return page;
    if (page->find("Your ADIF log file has been built") == std::string::npos) {
        // The service answers this page also when nothing arrived since the
        // given date: the login worked, there is just nothing to fetch.
        if (page->find("You have no log entries") != std::string::npos) return std::string();
        return std::unexpected(std::string("eQSL login failed: check your callsign and password"));
    }
    auto link = vx::find_eqsl_link(*page);
    if (!link) return std::unexpected(std::string("Unexpected answer from eQSL"));
    auto url = resolve_same_host(req.url, *link);
    if (!url) return std::unexpected(std::string("Unexpected answer from eQSL"));
    HttpRequest get;
    get.url = *url;
    auto file = body_or_sentence(get);
    if (!file) return file;
    // Lower-casing finds the header tag whatever its letter case.
    if (vx::ascii_lower(*file).find("<eoh>") == std::string::npos)
        return std::unexpected(std::string("Unexpected answer from eQSL"));
    return file;
}

}  // namespace zr::svc
