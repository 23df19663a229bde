/*
 * Converts between logged contacts and ADIF text. adif_record turns one QsoDto into a single
 * record whose field lengths count bytes and which ends in <eor>, with the band in the case the
 * caller asks for. parse_adif_records scans the text after the header for <name:length> tags. It
 * fills an AdifRecord from the fields it knows and emits it at each <eor>.
 */
#include "vx/services.h"

#include <algorithm>

#include "vx/adif.h"
#include "services_text.h"

namespace vx {

using namespace reading;

// ---- ADIF ---------------------------------------------------------------

std::string adif_record(const QsoDto& q, bool band_upper) {
    // Date, time, mode pair and frequency text come from the adif helpers; only the band's case
    // depends on band_upper.
    const auto [date, time] = adif::date_time_ms(q.time_ms);
    const auto mode = adif::mode_pair(q.mode);
    const std::string band = band_upper ? to_upper(q.band) : to_lower(q.band);
    const std::string freq = adif::hz_mhz_text(q.freq_hz);
    // The services count a field's length in bytes; no separators, and
    // nothing after the end of the record.
    std::string out;
    adif::record(out, {adif::Unit::Bytes, "", "<eor>"},
                 {{"station_callsign", q.my_call},
                  {"call", q.call},
                  {"mode", mode.mode},
                  {"submode", mode.submode},
                  {"band", band},
                  {"freq", freq},
                  {"qso_date", date},
                  {"time_on", time},
                  {"rst_sent", q.rst_sent},
                  {"rst_rcvd", q.rst_rcvd},
                  {"gridsquare", q.grid},
                  {"my_gridsquare", q.my_grid},
                  {"name", q.name},
                  {"qth", q.qth},
                  {"comment", q.comment}});
    return out;
}

std::vector<AdifRecord> parse_adif_records(std::string_view text) {
    std::vector<AdifRecord> out;
    const std::string lower = ascii_lower(text);
    std::size_t pos = 0;
    // The header end is looked for in a lowercased copy, so any case of <eoh> matches; without
    // one, scanning starts at the first byte.
    if (std::size_t eoh = lower.find("<eoh>"); eoh != std::string::npos) pos = eoh + 5;
    AdifRecord cur;
    while (true) {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) break;
        std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        std::string_view tag = text.substr(lt + 1, gt - lt - 1);
        std::size_t colon = tag.find(':');
        std::string name = ascii_lower(tag.substr(0, colon));
        pos = gt + 1;
        if (name == "eor") {
            // A record is kept only when it has a call; the fields that follow start a fresh one
            // either way.
            if (!cur.call.empty()) out.push_back(std::move(cur));
            cur = AdifRecord{};
            continue;
        }
        // Tags without a length carry no value and are skipped.
        if (colon == std::string_view::npos) continue;
        std::string_view len_text = tag.substr(colon + 1);
        // A type indicator after a second colon, as in <qso_date:8:d>, is dropped before the
        // length is read.
        len_text = len_text.substr(0, len_text.find(':'));
        auto len = read_unsigned(trim_ws(len_text));
        if (!len) continue;
        // The length is clamped to the text that remains, then stretched past UTF-8 continuation
        // bytes so a multi-byte character is never cut; <CALL:5>k1abc gives K1ABC.
        std::size_t end = gt + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(*len, text.size() - gt - 1));
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        std::string_view value = trim_ws(text.substr(gt + 1, end - gt - 1));
        pos = end;
        if (name == "call") cur.call = to_upper(value);
        else if (name == "band") cur.band = to_lower(value);
        else if (name == "mode") cur.mode = to_upper(value);
        else if (name == "gridsquare") cur.grid = to_upper(value);
        else if (name == "state") cur.state = to_upper(value);
        else if (name == "country") cur.country = std::string(value);
        else if (name == "qso_date") cur.qso_date = std::string(value);
        else if (name == "qsl_rcvd") cur.qsl_rcvd = to_upper(value);
        else if (name == "app_qrzlog_status") cur.qrzlog_status = to_upper(value);
    }
    // Fields after the last <eor> belong to no record and are not returned.
    return out;
}

}  // namespace vx
