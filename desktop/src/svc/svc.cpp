// Callsign lookup, uploads, credential tests, the QRZ logbook count and
// download, and the confirmations of LoTW, eQSL and QRZ.
#include "svc/svc.h"

#include <cmath>
#include <thread>

#include "svc/svc_http.h"
#include "vx/qso_dto.h"
#include "vx/text.h"

namespace zr {

namespace {

constexpr const char* kUnknownService = "Unknown service";

// LoTW reports only what is new since the last download when no date is
// given, so "everything" is asked for with a date before any contact.
constexpr const char* kLotwEverything = "1900-01-01";

Json opt_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json opt_json(const std::optional<double>& d) { return d && std::isfinite(*d) ? Json(*d) : Json(nullptr); }

std::string trimmed(const std::string& s) { return std::string(vx::trim_ws(s)); }

Json qrz_info_json(const vx::QrzInfo& i) {
    Json j = Json::object();
    j["call"] = i.call;
    j["name"] = opt_json(i.name);
    j["address"] = opt_json(i.address);
    j["country"] = opt_json(i.country);
    j["grid"] = opt_json(i.grid);
    j["lat"] = opt_json(i.lat);
    j["lon"] = opt_json(i.lon);
    j["image_url"] = opt_json(i.image_url);
    return j;
}

// A refusal may quote the credential back ("invalid api key ..."): keep it
// off the operator's screen.
Answer hiding(Answer a, const std::vector<std::string>& secrets) {
    if (!a) return std::unexpected(svc::redact(std::move(a.error()), secrets));
    return a;
}

// ---- the online services, one table -----------------------------------------
//
// Every service the page names, with what it does for each command that
// takes a service: send one contact (svc_upload), test the credentials
// (svc_test), fetch the confirmed contacts (svc_confirmed). A service without
// a piece answers "Unknown service" to that command, as an unknown name does.

Answer qrz_upload(const std::string& key, const vx::QsoDto& qso) {
    auto body = svc::qrz_logbook_request(key, "INSERT", vx::adif_record(qso, true));
    if (!body) return std::unexpected(body.error());
    auto id = vx::parse_qrz_insert(*body);
    if (!id) return std::unexpected(id.error());
    return Json(*id);
}

Answer qslmaster_upload(const std::string& key, const vx::QsoDto& qso) {
    if (vx::trim_ws(key).empty())
        return std::unexpected(std::string("QSL Master API key isn't set. Add it in Settings, Online services."));
    auto answer = svc::qslmaster_upload(key, vx::adif_record(qso, false));
    if (!answer) return std::unexpected(answer.error());
    if (answer->status >= 200 && answer->status <= 299) {
        auto id = vx::parse_qslmaster_reply(answer->body);
        if (!id) return std::unexpected(id.error());
        return Json(*id);
    }
    if (answer->status == 409) return Json("already queued");
    return std::unexpected(std::to_string(answer->status) + ": " + vx::json_message(answer->body).value_or(answer->body));
}

Answer qrz_test(const std::string& key, const std::string&) {
    auto body = svc::qrz_logbook_request(key, "STATUS", std::nullopt);
    if (!body) return std::unexpected(body.error());
    auto count = vx::parse_qrz_status(*body);
    if (!count) return std::unexpected(count.error());
    return Json("Works: " + std::to_string(*count) + " contacts in your QRZ logbook");
}

Answer lotw_test(const std::string& user, const std::string& pass) {
    auto r = svc::lotw_report_query(user, pass, std::string("2099-01-01"));
    if (!r) return std::unexpected(r.error());
    return Json("Login works");
}

Answer eqsl_test(const std::string& call, const std::string& pass) {
    auto r = svc::eqsl_download_inbox(call, pass, std::string("209901010000"));
    if (!r) return std::unexpected(r.error());
    return Json("Login works");
}

Answer qrzxml_test(const std::string& user, const std::string& pass) {
    svc::qrz_session_clear();  // the test must prove the login itself
    auto r = svc::qrz_xml_lookup(user, pass, "W1AW");
    if (!r) return std::unexpected(r.error());
    return Json("Login works. Your QRZ subscription is active.");
}

Answer qslmaster_test(const std::string& key, const std::string&) {
    auto r = svc::qslmaster_upload(key, "<eor>");
    if (!r) return std::unexpected(r.error());
    if (r->status == 422) return Json("Key accepted");
    if (r->status == 401) return std::unexpected(std::string("Invalid or missing API key"));
    return std::unexpected("Unexpected answer (" + std::to_string(r->status) + "): " + r->body);
}

using Records = std::expected<std::vector<vx::AdifRecord>, std::string>;

Records lotw_confirmations(const std::string& user, const std::string& pass, const std::optional<std::string>& since) {
    // A whole-history report can take far longer than a normal request.
    auto r = svc::lotw_report_query(user, pass, since ? *since : std::string(kLotwEverything), svc::kLongLimit);
    if (!r) return std::unexpected(r.error());
    return vx::parse_adif_records(*r);
}

Records eqsl_confirmations(const std::string& call, const std::string& pass, const std::optional<std::string>& since) {
    auto r = svc::eqsl_download_inbox(call, pass, since);
    if (!r) return std::unexpected(r.error());
    return vx::parse_adif_records(*r);
}

Records qrz_confirmations(const std::string& key, const std::string&, const std::optional<std::string>&) {
    auto body = svc::qrz_logbook_request(key, "FETCH", std::nullopt);
    if (!body) return std::unexpected(body.error());
    auto r = vx::parse_qrz_fetch(*body);
    if (!r) return std::unexpected(r.error());
    std::vector<vx::AdifRecord> confirmed;
    for (auto& rec : vx::parse_adif_records(*r)) {
        // QRZ marks a contact it confirmed itself with status C and leaves
        // qsl_rcvd at N; either way the contact is confirmed.
        if (rec.qsl_rcvd == "Y" || rec.qrzlog_status == "C") confirmed.push_back(std::move(rec));
    }
    return confirmed;
}

// One service: its name as the page sends it, and its pieces. The two
// credentials are the page's `a` and `b` (a key alone leaves `b` unused).
struct Service {
    std::string_view name;
    Answer (*upload)(const std::string& key, const vx::QsoDto& qso);
    Answer (*test)(const std::string& a, const std::string& b);
    Records (*confirmations)(const std::string& a, const std::string& b, const std::optional<std::string>& since);
};

constexpr Service kServices[] = {
    {"qrz", qrz_upload, qrz_test, qrz_confirmations},
    {"qslmaster", qslmaster_upload, qslmaster_test, nullptr},
    {"lotw", nullptr, lotw_test, lotw_confirmations},
    {"eqsl", nullptr, eqsl_test, eqsl_confirmations},
    {"qrzxml", nullptr, qrzxml_test, nullptr},
};

const Service* service_named(std::string_view name) {
    for (const Service& s : kServices)
        if (s.name == name) return &s;
    return nullptr;
}

Answer unknown_service() { return std::unexpected(std::string(kUnknownService)); }

// One paged FETCH, asked again twice after a pause when it fails.
svc::Text fetch_page(const std::string& key, const std::string& option) {
    auto r = svc::qrz_logbook_fetch(key, option);
    for (int retry = 0; retry < 2 && !r; ++retry) {
        std::this_thread::sleep_for(svc::tuning().retry_pause);
        r = svc::qrz_logbook_fetch(key, option);
    }
    return r;
}

constexpr std::uint64_t kPageSize = 250;
constexpr int kMaxPages = 2000;

Answer qrz_fetch_all(App& app, const std::string& raw_key) {
    const std::string key = trimmed(raw_key);
    std::string result;
    std::uint64_t total = 0;
    std::uint64_t after = 0;
    for (int page_no = 0; page_no < kMaxPages; ++page_no) {
        auto body = fetch_page(key, "MAX:250,AFTERLOGID:" + std::to_string(after));
        if (!body) {
            if (page_no > 0) return std::unexpected(body.error());
            // Some books refuse paging: a plain FETCH may still answer.
            auto plain = svc::qrz_logbook_request(key, "FETCH", std::nullopt);
            if (!plain) return std::unexpected(body.error());
            auto page = vx::parse_qrz_fetch_page(*plain);
            if (!page) return std::unexpected(page.error());
            return Json(page->adif);
        }
        auto page = vx::parse_qrz_fetch_page(*body);
        if (!page) return std::unexpected(page.error());
        if (page->count == 0 || vx::trim_ws(page->adif).empty()) break;
        // AFTERLOGID is inclusive and the next page starts one above the
        // highest id seen; a page that does not reach that far holds only
        // records already received.
        if (page->max_logid && *page->max_logid < after) break;
        result += page->adif;
        result += '\n';
        total += page->count;
        try {
            app.emit_all("qrz-fetch", Json(total));
        } catch (...) {
            // Progress is a courtesy; the download goes on without it.
        }
        if (!page->max_logid || *page->max_logid == UINT64_MAX) break;
        after = *page->max_logid + 1;
        if (page->count < kPageSize) break;
    }
    return Json(std::move(result));
}

Json confirmation_rows(const std::vector<vx::AdifRecord>& records) {
    Json rows = Json::array();
    for (const auto& rec : records) {
        Json row = Json::object();
        row["call"] = rec.call;
        row["band"] = rec.band;
        row["mode"] = rec.mode;
        row["grid"] = rec.grid;
        row["state"] = rec.state;
        row["country"] = rec.country;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Answer cmd_svc_qrz_lookup(App&, const Args& args) {
    auto user = args.text("username");
    if (!user) return std::unexpected(user.error());
    auto pass = args.text("password");
    if (!pass) return std::unexpected(pass.error());
    auto call = args.text("call");
    if (!call) return std::unexpected(call.error());
    auto info = svc::qrz_xml_lookup(*user, *pass, trimmed(*call));
    if (!info) return hiding(std::unexpected(info.error()), {*pass});
    return qrz_info_json(*info);
}

Answer cmd_svc_upload(App&, const Args& args) {
    auto target = args.text("target");
    if (!target) return std::unexpected(target.error());
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    auto qso = args.record<vx::QsoDto>("qso", vx::read_qso_dto);
    if (!qso) return std::unexpected(qso.error());
    const Service* service = service_named(*target);
    if (!service || !service->upload) return unknown_service();
    return hiding(service->upload(*key, *qso), {*key});
}

Answer cmd_svc_test(App&, const Args& args) {
    auto service = args.text("service");
    if (!service) return std::unexpected(service.error());
    auto a = args.text("a");
    if (!a) return std::unexpected(a.error());
    auto b = args.text("b");
    if (!b) return std::unexpected(b.error());
    const Service* named = service_named(*service);
    if (!named || !named->test) return unknown_service();
    return hiding(named->test(*a, *b), {*a, *b});
}

Answer cmd_svc_qrz_count(App&, const Args& args) {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    auto body = svc::qrz_logbook_request(trimmed(*key), "STATUS", std::nullopt);
    if (!body) return hiding(std::unexpected(body.error()), {*key});
    auto count = vx::parse_qrz_status(*body);
    if (!count) return hiding(std::unexpected(count.error()), {*key});
    return Json(*count);
}

Answer cmd_svc_qrz_fetch_all(App& app, const Args& args) {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    return hiding(qrz_fetch_all(app, *key), {*key});
}

Answer cmd_svc_confirmed(App&, const Args& args) {
    auto source = args.text("source");
    if (!source) return std::unexpected(source.error());
    auto a = args.text("a");
    if (!a) return std::unexpected(a.error());
    auto b = args.text("b");
    if (!b) return std::unexpected(b.error());
    auto since = args.opt_text("since");
    if (!since) return std::unexpected(since.error());
    const Service* service = service_named(*source);
    if (!service || !service->confirmations) return unknown_service();
    auto records = service->confirmations(*a, *b, *since);
    if (!records) return hiding(std::unexpected(records.error()), {*a, *b});
    return confirmation_rows(*records);
}

}  // namespace zr
