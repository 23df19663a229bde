// The public feeds: park and summit activations, reception reports of the
// operator's signal, and solar data with band conditions. Nothing is kept
// between calls; the page decides when to ask.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "svc/svc.h"
#include "svc/svc_http.h"
#include "vx/text.h"

namespace zr {

namespace {

// A 32-bit float as the shortest decimal that reads back as it; not-a-number
// and infinities have no JSON spelling and become null.
Json f32_json(const std::optional<float>& f) {
    // Parsing the shortest text as a double keeps the widening noise out of the JSON: 0.1f comes
    // out as 0.1, not 0.10000000149011612.
    if (!f || !std::isfinite(*f)) return nullptr;
    std::string text = vx::f32_text(*f);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

Json opt_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json opt_json(const std::optional<std::int32_t>& i) { return i ? Json(*i) : Json(nullptr); }

}  // namespace

// The body goes to the page unparsed, as one JSON string. The pota list ignores minutes, while
// sota clamps it to 1..1440, so 0 asks for 1 minute and 5000 asks for 1440.
Answer cmd_svc_activations(App&, const Args& args) {
    auto kind = args.text("kind");
    if (!kind) return std::unexpected(kind.error());
    auto minutes = args.u32("minutes");
    if (!minutes) return std::unexpected(minutes.error());
    std::string url;
    if (*kind == "pota") {
        url = svc::base_url(svc::Host::Pota) + "/spot/activator";
    } else if (*kind == "sota") {
        std::uint32_t n = std::clamp<std::uint32_t>(*minutes, 1, 1440);
        url = svc::base_url(svc::Host::Sota) + "/api/spots/" + std::to_string(n) + "/all/all";
    } else {
        return std::unexpected(std::string("Unknown list"));
    }
    auto body = svc::http_get(url, {});
    if (!body) return std::unexpected(body.error());
    return Json(std::move(*body));
}

Answer cmd_svc_psk(App&, const Args& args) {
    auto call = args.text("call");
    if (!call) return std::unexpected(call.error());
    auto since = args.u32("sinceS");
    if (!since) return std::unexpected(since.error());
    std::string sender(vx::trim_ws(*call));
    if (sender.empty()) return std::unexpected(std::string("Set your callsign in Settings first."));
    std::uint32_t secs = std::clamp<std::uint32_t>(*since, 60, 172800);
    auto body = svc::http_get(svc::base_url(svc::Host::Psk) + "/query",
                              {{"senderCallsign", sender}, {"flowStartSeconds", std::string("-").append(std::to_string(secs))}});
    if (!body) return std::unexpected(body.error());
    Json out = Json::array();
    for (const auto& r : vx::parse_psk_reports(*body)) {
        Json j = Json::object();
        j["receiver"] = r.receiver;
        j["locator"] = r.locator;
        j["freq_hz"] = r.freq_hz;
        j["time_s"] = r.time_s;
        j["mode"] = r.mode;
        // A report without a signal-to-noise value gets null.
        j["snr"] = opt_json(r.snr);
        out.push_back(std::move(j));
    }
    return out;
}

// A feed that cannot be parsed gets a fixed sentence rather than the parser's detail. Each missing
// value becomes null, and each band keeps its day and night values.
Answer cmd_svc_solar(App&, const Args&) {
    auto body = svc::http_get(svc::base_url(svc::Host::Solar) + "/solarxml.php", {});
    if (!body) return std::unexpected(body.error());
    auto solar = vx::parse_solar(*body);
    if (!solar) return std::unexpected(std::string("Unexpected answer from the solar data feed"));
    Json j = Json::object();
    j["updated"] = opt_json(solar->updated);
    j["flux"] = f32_json(solar->flux);
    j["a_index"] = opt_json(solar->a_index);
    j["k_index"] = f32_json(solar->k_index);
    j["sunspots"] = opt_json(solar->sunspots);
    Json bands = Json::array();
    for (const auto& b : solar->bands) {
        Json e = Json::object();
        e["name"] = b.name;
        e["day"] = opt_json(b.day);
        e["night"] = opt_json(b.night);
        bands.push_back(std::move(e));
    }
    j["bands"] = std::move(bands);
    return j;
}

}  // namespace zr
