// HTTPS access to the online services and public feeds, on libcurl: one
// generic GET and one blocking request function per service operation. Every
// request builds its own handle; only the QRZ XML session (the user name and
// the session key its login gave) is kept between calls. Answers are values
// or one English sentence for the operator. Passwords arrive with every call
// and are never kept, logged or put into an error text.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vx/services.h"

namespace zr::svc {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Text = std::expected<std::string, std::string>;

inline constexpr std::chrono::seconds kShortLimit{20};
inline constexpr std::chrono::seconds kLongLimit{180};
inline constexpr std::size_t kMaxBody = 10 * 1024 * 1024;

// Base addresses ("https://host[:port]") of the services and feeds: the real
// hosts, each overridable by an environment variable (read at every request).
enum class Host { QrzXml, QrzLogbook, QslMaster, Lotw, Eqsl, Pota, Sota, Psk, Solar };
std::string base_url(Host h);
// The environment variable that overrides a host ("ZR_QRZ_XML_URL", ...).
const char* host_env_var(Host h);

// Process-wide knobs that only tests change: the pause before a failed
// download page is asked again.
struct Tuning {
    std::chrono::milliseconds retry_pause{3000};
};
Tuning tuning();
void set_tuning(Tuning t);

struct HttpRequest {
    std::string url;               // without a query
    Pairs query;                   // appended to the URL (GET)
    std::optional<Pairs> form;     // sent as a form body (POST)
    Pairs headers;                 // extra request headers
    std::chrono::milliseconds timeout = kShortLimit;
    bool keep_error_body = false;  // read the body of a 4xx/5xx answer too
    std::vector<std::string> secrets;  // values to keep out of error texts
};

struct HttpAnswer {
    long status = 0;
    std::string body;
};

struct HttpFailure {
    enum class Kind { Transport, Status, Body } kind = Kind::Transport;
    long status = 0;
    std::string text;  // the client's description (Transport, Body)
};

std::expected<HttpAnswer, HttpFailure> perform(const HttpRequest& req);
// "Could not reach the server: {}" or "The server answered with an error ({})";
// a failure to read the body gives its own text.
std::string http_error_text(const HttpFailure& f);

// The text with every credential of at least four characters replaced by
// "***": services echo keys in their refusals ("invalid api key ..."), and
// the sentence ends up on the screen.
std::string redact(std::string text, const std::vector<std::string>& secrets);

// One GET with a 20 s limit: the body or the sentence.
Text http_get(const std::string& url, const Pairs& query);

// ---- the services' requests -------------------------------------------------

std::expected<std::string, std::string> qrz_xml_login(const std::string& user, const std::string& pass);
std::expected<vx::QrzInfo, std::string> qrz_xml_lookup(const std::string& user, const std::string& pass,
                                                       const std::string& call);
// Forgets the cached QRZ XML session so that the next lookup logs in afresh.
void qrz_session_clear();

Text qrz_logbook_request(const std::string& key, const std::string& action, const std::optional<std::string>& adif);
Text qrz_logbook_fetch(const std::string& key, const std::string& option);
// The status and body of any answer; an error sentence only when no answer came.
std::expected<HttpAnswer, std::string> qslmaster_upload(const std::string& key, const std::string& adif);
Text lotw_report_query(const std::string& user, const std::string& pass, const std::optional<std::string>& since,
                       std::chrono::milliseconds limit = kShortLimit);
// The downloaded ADIF file; the empty text when the inbox has no entries.
Text eqsl_download_inbox(const std::string& call, const std::string& pass, const std::optional<std::string>& since);

}  // namespace zr::svc
