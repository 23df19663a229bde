/*
 * Turns the bodies of two public feeds into records: PSK reports from the attributes of
 * receptionReport elements, and solar data from band elements plus a few single tags. Both go
 * through elements(), a plain string scan rather than an XML parser, so tags and attributes are
 * found only by their exact spelling. Numbers go through the shared readers, and a field that does
 * not read leaves that field empty or zero rather than failing the whole parse.
 */
#include "vx/services.h"

#include "services_text.h"

namespace vx {

using namespace reading;

// ---- public feeds ---------------------------------------------------------

namespace {

// An element of a feed: the text of its attributes and, where asked for, the
// text up to its end tag.
struct Element {
    std::string_view attrs;
    std::string_view text;
};

// Every element `<name ...>` of `body`, in order. With `with_text` each runs
// to its `</name>`, which ends it; the scan stops at an element cut short (no
// '>', or no end tag where one is wanted).
std::vector<Element> elements(std::string_view body, std::string_view name, bool with_text) {
    // The space after the name means only elements with attributes match: "<band " is found, but
    // "<bandwidth" and a bare "<band>" are not.
    const std::string open = "<" + std::string(name) + " ";
    const std::string close = "</" + std::string(name) + ">";
    std::vector<Element> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t a = body.find(open, pos);
        if (a == std::string_view::npos) break;
        std::size_t gt = body.find('>', a + open.size());
        if (gt == std::string_view::npos) break;
        Element e{body.substr(a + open.size(), gt - a - open.size()), {}};
        // Scanning resumes just past '>', so the next search cannot find this same element again.
        pos = gt + 1;
        if (with_text) {
            std::size_t end = body.find(close, pos);
            // An element with no end tag stops the whole scan, so any later elements are dropped
            // too.
            if (end == std::string_view::npos) break;
            e.text = body.substr(pos, end - pos);
            pos = end + close.size();
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace

std::vector<PskReport> parse_psk_reports(std::string_view body) {
    std::vector<PskReport> out;
    for (const Element& el : elements(body, "receptionReport", false)) {
        std::string_view attrs = el.attrs;
        auto receiver = xml_attr(attrs, "receiverCallsign");
        // A report with no receiver, or an empty one, is skipped instead of being returned with a
        // blank call.
        if (!receiver || receiver->empty()) continue;
        PskReport r;
        r.receiver = *receiver;
        r.locator = xml_attr(attrs, "receiverLocator").value_or("");
        // An unreadable frequency or start time becomes 0 and keeps the report; an unreadable SNR
        // instead leaves snr empty.
        if (auto f = xml_attr(attrs, "frequency")) r.freq_hz = read_unsigned(*f).value_or(0);
        if (auto t = xml_attr(attrs, "flowStartSeconds")) r.time_s = read_signed(*t).value_or(0);
        r.mode = xml_attr(attrs, "mode").value_or("");
        if (auto s = xml_attr(attrs, "sNR")) r.snr = read_i32(*s);
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<SolarData> parse_solar(std::string_view body) {
    // A body without the root tag, such as an error page, gives nullopt rather than empty solar
    // data.
    if (!contains(body, "<solardata>")) return std::nullopt;
    SolarData s;
    for (const Element& el : elements(body, "band", true)) {
        std::string_view attrs = el.attrs;
        std::string text = trimmed(el.text);
        auto name = xml_attr(attrs, "name");
        if (!name) continue;
        // Elements that share a band name fill one entry. For example, two "80m-40m" elements with
        // time "day" and "night" give one BandCondition with both fields set.
        BandCondition* entry = nullptr;
        for (auto& b : s.bands)
            if (b.name == *name) entry = &b;
        if (!entry) {
            s.bands.push_back(BandCondition{*name, std::nullopt, std::nullopt});
            // The pointer is taken after push_back and used only within this iteration, before the
            // vector can grow again.
            entry = &s.bands.back();
        }
        // Blank text becomes an empty optional, so a missing condition is not stored as "".
        std::optional<std::string> value = text.empty() ? std::nullopt : std::optional<std::string>(text);
        auto time = xml_attr(attrs, "time");
        // A time attribute other than "day" or "night", or none at all, still creates the entry
        // but sets neither field.
        if (time == "day") entry->day = value;
        else if (time == "night") entry->night = value;
    }
    if (auto u = xml_tag_text(body, "updated"); u && !u->empty()) s.updated = *u;
    if (auto t = xml_tag_text(body, "solarflux")) s.flux = read_float(*t);
    if (auto t = xml_tag_text(body, "aindex")) s.a_index = read_i32(*t);
    if (auto t = xml_tag_text(body, "kindex")) s.k_index = read_float(*t);
    if (auto t = xml_tag_text(body, "sunspots")) s.sunspots = read_i32(*t);
    return s;
}

}  // namespace vx
