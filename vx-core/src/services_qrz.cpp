#include "vx/services.h"

#include <charconv>
#include <limits>

#include "vx/adif.h"
#include "vx/text.h"

namespace vx {

// ---- text helpers -------------------------------------------------------

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Finds `needle` in `hay` from `from`, ASCII letters compared without case.
std::size_t find_nocase(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size()) {
            char a = hay[i + k], b = needle[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) break;
            ++k;
        }
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string trimmed(std::string_view s) { return std::string(trim_ws(s)); }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string url_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return utf8_lossy(bytes);
}

std::string decode_entities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        std::optional<char32_t> code;
        if (name == "lt") code = U'<';
        else if (name == "gt") code = U'>';
        else if (name == "amp") code = U'&';
        else if (name == "quot") code = U'"';
        else if (name == "apos") code = U'\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t v = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
            if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && v > 0 &&
                v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                code = v;
        }
        if (!code) {
            out += '&';
            continue;
        }
        append_utf8(out, *code);
        i = semi;
    }
    return out;
}

std::optional<std::uint64_t> read_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> read_signed(std::string_view s) {
    bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    std::string_view digits = (!plus && !s.empty() && s[0] == '-') ? s.substr(1) : s;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int32_t> read_i32(std::string_view s) {
    auto v = read_signed(s);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

namespace {

template <class F>
std::optional<F> read_floating(std::string_view s) {
    bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return std::nullopt;
    std::string_view body = s[0] == '-' ? s.substr(1) : s;
    if (body.empty()) return std::nullopt;
    // from_chars also takes "nan(chars)", which no number reader should.
    if (body.find('(') != std::string_view::npos) return std::nullopt;
    F v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, like other readers.
        bool neg = s[0] == '-';
        bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                    body.find('-', body.find_first_of("eE")) != std::string_view::npos;
        F mag = tiny ? F(0) : std::numeric_limits<F>::infinity();
        return neg ? -mag : mag;
    }
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> read_double(std::string_view s) { return read_floating<double>(s); }
std::optional<float> read_float(std::string_view s) { return read_floating<float>(s); }

// ---- small XML readers --------------------------------------------------

std::optional<std::string> xml_tag_text(std::string_view xml, std::string_view name) {
    std::string open("<"), close("</");
    open.append(name).push_back('>');
    close.append(name).push_back('>');
    std::size_t a = xml.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    a += open.size();
    std::size_t b = xml.find(close, a);
    if (b == std::string_view::npos) return std::nullopt;
    return trimmed(xml.substr(a, b - a));
}

std::optional<std::string> xml_attr(std::string_view xml, std::string_view name) {
    std::string marker = std::string(name) + "=\"";
    std::size_t a = xml.find(marker);
    if (a == std::string_view::npos) return std::nullopt;
    a += marker.size();
    std::size_t b = xml.find('"', a);
    if (b == std::string_view::npos) return std::nullopt;
    return std::string(xml.substr(a, b - a));
}

// ---- QRZ logbook ------------------------------------------------------------

FormMap parse_form_reply(std::string_view answer) {
    FormMap map;
    std::string_view t = trim_ws(answer);
    if (t.empty()) return map;
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t amp = t.find('&', start);
        std::string_view piece = t.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) map[std::string(piece.substr(0, eq))] = url_decode(piece.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return map;
}

namespace {

// True when t[i] is "&" followed by an upper-case key and "=": the start of
// the next pair of a form answer (entities such as "&lt;" never match).
bool pair_starts_at(std::string_view t, std::size_t i) {
    if (t[i] != '&') return false;
    std::size_t k = i + 1;
    while (k < t.size() && ((t[k] >= 'A' && t[k] <= 'Z') || (t[k] >= '0' && t[k] <= '9') || t[k] == '_')) ++k;
    return k > i + 1 && k < t.size() && t[k] == '=';
}

}  // namespace

FormMap parse_fetch_reply(std::string_view answer) {
    std::string_view t = trim_ws(answer);
    std::size_t key = std::string_view::npos;
    for (std::size_t p = t.find("ADIF="); p != std::string_view::npos; p = t.find("ADIF=", p + 1))
        if (p == 0 || t[p - 1] == '&') {
            key = p;
            break;
        }
    if (key == std::string_view::npos) return parse_form_reply(t);
    std::size_t v = key + 5;
    // The records end with the last end-of-record tag; the first pair start
    // after it ends the value.
    std::size_t from = v;
    for (std::string_view eor : {"&lt;eor&gt;", "<eor>"}) {
        for (std::size_t p = find_nocase(t, eor, v); p != std::string_view::npos; p = find_nocase(t, eor, p + 1))
            from = std::max(from, p + eor.size());
    }
    std::size_t end = t.size();
    for (std::size_t i = from; i < t.size(); ++i)
        if (pair_starts_at(t, i)) {
            end = i;
            break;
        }
    std::string rest(t.substr(0, key));
    rest += t.substr(end);
    FormMap map = parse_form_reply(rest);
    map["ADIF"] = utf8_lossy(decode_entities(t.substr(v, end - v)));
    return map;
}

namespace {

// The outcome word: RESULT, or STATUS in the older answers that lack it.
std::optional<std::string> result_of(const FormMap& m) {
    if (auto it = m.find("RESULT"); it != m.end()) return it->second;
    if (auto it = m.find("STATUS"); it != m.end()) return it->second;
    return std::nullopt;
}

std::string reason_of(const FormMap& m, std::string_view whole) {
    if (auto it = m.find("REASON"); it != m.end()) return it->second;
    return std::string(whole);
}

std::string unexpected_qrz(std::string_view whole) { return "Unexpected answer from QRZ: " + std::string(whole); }

std::size_t count_nocase(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t p = find_nocase(hay, needle); p != std::string_view::npos;
         p = find_nocase(hay, needle, p + needle.size()))
        ++n;
    return n;
}

void raise(std::optional<std::uint64_t>& max, std::uint64_t v) {
    if (!max || v > *max) max = v;
}

}  // namespace

std::expected<std::string, std::string> parse_qrz_insert(std::string_view answer) {
    FormMap m = parse_form_reply(answer);
    auto result = result_of(m);
    if (result == "OK" || result == "REPLACE") {
        if (auto it = m.find("LOGID"); it != m.end()) return it->second;
        return std::unexpected("No log id in QRZ's answer: " + std::string(answer));
    }
    if (result == "FAIL") {
        if (auto it = m.find("REASON"); it != m.end() && contains(to_lower(it->second), "duplicate"))
            return std::string("already in QRZ");
        return std::unexpected(reason_of(m, answer));
    }
    if (result == "AUTH") return std::unexpected(reason_of(m, answer));
    return std::unexpected(unexpected_qrz(answer));
}

std::expected<std::uint64_t, std::string> parse_qrz_status(std::string_view answer) {
    FormMap m = parse_form_reply(answer);
    auto result = result_of(m);
    if (result == "AUTH" || result == "FAIL") return std::unexpected(reason_of(m, answer));
    if (auto it = m.find("COUNT"); it != m.end())
        if (auto n = read_unsigned(trim_ws(it->second))) return *n;
    return std::unexpected("QRZ's answer had no COUNT: " + std::string(answer));
}

std::expected<std::string, std::string> parse_qrz_fetch(std::string_view answer) {
    FormMap m = parse_fetch_reply(answer);
    auto result = result_of(m);
    if (result == "OK") {
        if (auto it = m.find("ADIF"); it != m.end()) return it->second;
        return std::unexpected("QRZ's answer had no ADIF");
    }
    if (result == "FAIL" || result == "AUTH") return std::unexpected(reason_of(m, answer));
    return std::unexpected(unexpected_qrz(answer));
}

std::expected<QrzFetchPage, std::string> parse_qrz_fetch_page(std::string_view answer) {
    FormMap m = parse_fetch_reply(answer);
    auto result = result_of(m);
    if (result == "OK") {
        QrzFetchPage page;
        std::string a;
        if (auto it = m.find("ADIF"); it != m.end()) a = it->second;
        std::size_t eoh = find_nocase(a, "<eoh>");
        page.adif = eoh == std::string::npos ? a : a.substr(eoh + 5);
        // COUNT is the number of matching records in the whole book, not on
        // this page, so the page counts its own records.
        page.count = count_nocase(a, "<eor>");
        if (auto it = m.find("LOGIDS"); it != m.end()) {
            std::string_view ids = it->second;
            std::size_t start = 0;
            while (true) {
                std::size_t comma = ids.find(',', start);
                auto item = ids.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
                if (auto n = read_unsigned(trim_ws(item))) raise(page.max_logid, *n);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        }
        const std::string_view adif = page.adif;
        static constexpr std::string_view kLogid = "<app_qrzlog_logid:";
        for (std::size_t p = find_nocase(adif, kLogid); p != std::string_view::npos;
             p = find_nocase(adif, kLogid, p + 1)) {
            std::size_t gt = adif.find('>', p + kLogid.size());
            if (gt == std::string_view::npos) continue;
            std::string_view len_part = adif.substr(p + kLogid.size(), gt - p - kLogid.size());
            len_part = len_part.substr(0, len_part.find(':'));
            std::uint64_t len = read_unsigned(trim_ws(len_part)).value_or(0);
            std::string_view value = adif.substr(gt + 1, static_cast<std::size_t>(std::min<std::uint64_t>(len, adif.size())));
            if (auto n = read_unsigned(trim_ws(value))) raise(page.max_logid, *n);
        }
        return page;
    }
    if (result == "FAIL") {
        auto reason = m.find("REASON");
        if (reason != m.end() && contains(to_lower(reason->second), "no ") && !m.contains("ADIF"))
            return QrzFetchPage{};
        return std::unexpected(reason_of(m, answer));
    }
    if (result == "AUTH") return std::unexpected(reason_of(m, answer));
    return std::unexpected(unexpected_qrz(answer));
}

// ---- QRZ XML --------------------------------------------------------------

QrzXmlReply parse_qrz_lookup(std::string_view xml, std::string_view call) {
    if (auto e = xml_tag_text(xml, "Error")) {
        std::string lower = to_lower(*e);
        if (contains(lower, "not found"))
            return QrzError{std::string(call) + " was not found on " + kLookupServiceName};
        if (contains(lower, "subscription"))
            return QrzError{"QRZ says: " + *e +
                            ". This usually means the account has no active XML Data subscription (separate from the "
                            "Logbook API key)."};
        if (contains(lower, "session") || contains(lower, "invalid")) return QrzSession{*e};
        return QrzError{"QRZ says: " + *e};
    }
    if (auto c = xml_tag_text(xml, "call")) {
        // The service escapes "&" and friends; the operator should see the
        // characters, not the entities.
        auto text = [&](std::string_view tag) -> std::optional<std::string> {
            auto t = xml_tag_text(xml, tag);
            if (!t) return std::nullopt;
            return decode_entities(*t);
        };
        QrzInfo info;
        info.call = decode_entities(*c);
        auto fname = text("fname"), name = text("name");
        if (fname && name) info.name = *fname + " " + *name;
        else if (fname) info.name = fname;
        else if (name) info.name = name;
        auto addr2 = text("addr2"), country = text("country");
        if (addr2 && country) info.address = *addr2 + ", " + *country;
        else if (addr2) info.address = addr2;
        else if (country) info.address = country;
        info.country = country;
        info.grid = text("grid");
        info.image_url = text("image");
        if (auto lat = xml_tag_text(xml, "lat")) info.lat = read_double(*lat);
        if (auto lon = xml_tag_text(xml, "lon")) info.lon = read_double(*lon);
        return QrzFound{std::move(info)};
    }
    if (auto k = xml_tag_text(xml, "Key"); k && !k->empty()) return QrzKey{*k};
    return QrzError{"Unexpected answer from the QRZ XML service"};
}

// ---- QSL Master, LoTW, eQSL ---------------------------------------------

namespace {

// The text of the first string member `key` (with its quotes) in a JSON body.
std::optional<std::string> json_string_member(std::string_view body, std::string_view quoted_key) {
    std::size_t p = body.find(quoted_key);
    if (p == std::string_view::npos) return std::nullopt;
    p += quoted_key.size();
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != ':') return std::nullopt;
    ++p;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != '"') return std::nullopt;
    ++p;
    std::size_t q = body.find('"', p);
    if (q == std::string_view::npos) return std::nullopt;
    return std::string(body.substr(p, q - p));
}

}  // namespace

std::optional<std::string> json_message(std::string_view body) { return json_string_member(body, "\"message\""); }

std::expected<std::string, std::string> parse_qslmaster_reply(std::string_view body) {
    // Only the status member itself decides: an "ok" elsewhere (in a message,
    // say) is no success.
    if (json_string_member(body, "\"status\"") != "ok")
        return std::unexpected("Unexpected answer from QSL Master: " + std::string(body));
    std::size_t p = body.find("\"id\"");
    if (p == std::string_view::npos) return std::string("queued");
    p += 4;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != ':') return std::string("queued");
    ++p;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    std::size_t end = body.find_first_of("},", p);
    std::string_view id = trim_ws(body.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
    while (!id.empty() && id.front() == '"') id.remove_prefix(1);
    while (!id.empty() && id.back() == '"') id.remove_suffix(1);
    return std::string(id);
}

std::optional<std::string> check_lotw_report(std::string_view body) {
    std::string lower = ascii_lower(body);
    if (contains(lower, "<html") || contains(lower, "login failed"))
        return std::string("LoTW login failed: check your username and password");
    if (contains(lower, "<eoh>")) return std::nullopt;
    return std::string("Unexpected answer from LoTW");
}

std::optional<std::string> find_eqsl_link(std::string_view page) {
    // The page links the log in several forms (.ADI, .TXT); only the ADIF
    // file is wanted, whichever comes first.
    for (std::size_t p = find_nocase(page, "href="); p != std::string_view::npos;
         p = find_nocase(page, "href=", p + 5)) {
        std::size_t q = p + 5;
        if (q >= page.size() || (page[q] != '"' && page[q] != '\'')) continue;
        std::size_t end = page.find(page[q], q + 1);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view link = page.substr(q + 1, end - q - 1);
        std::string_view path = link.substr(0, link.find_first_of("?#"));
        if (path.size() >= 4 && ascii_lower(path.substr(path.size() - 4)) == ".adi") return std::string(link);
    }
    return std::nullopt;
}

// ---- ADIF ---------------------------------------------------------------

std::string adif_record(const QsoDto& q, bool band_upper) {
    const auto [date, time] = adif::date_time_ms(q.time_ms);
    // The services count a field's length in bytes; no separators.
    std::string out;
    auto field = [&out](std::string_view name, std::string_view value) {
        adif::field(out, name, value, adif::Unit::Bytes);
    };
    field("station_callsign", q.my_call);
    field("call", q.call);
    const auto mode = adif::mode_pair(q.mode);
    field("mode", mode.mode);
    field("submode", mode.submode);
    field("band", band_upper ? to_upper(q.band) : to_lower(q.band));
    field("freq", adif::mhz_text(static_cast<double>(q.freq_hz) / 1'000'000.0));
    field("qso_date", date);
    field("time_on", time);
    field("rst_sent", q.rst_sent);
    field("rst_rcvd", q.rst_rcvd);
    field("gridsquare", q.grid);
    field("my_gridsquare", q.my_grid);
    field("name", q.name);
    field("qth", q.qth);
    field("comment", q.comment);
    out += "<eor>";
    return out;
}

std::vector<AdifRecord> parse_adif_records(std::string_view text) {
    std::vector<AdifRecord> out;
    const std::string lower = ascii_lower(text);
    std::size_t pos = 0;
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
            if (!cur.call.empty()) out.push_back(std::move(cur));
            cur = AdifRecord{};
            continue;
        }
        if (colon == std::string_view::npos) continue;
        std::string_view len_text = tag.substr(colon + 1);
        len_text = len_text.substr(0, len_text.find(':'));
        auto len = read_unsigned(trim_ws(len_text));
        if (!len) continue;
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
    return out;
}

// ---- public feeds ---------------------------------------------------------

std::vector<PskReport> parse_psk_reports(std::string_view body) {
    std::vector<PskReport> out;
    static constexpr std::string_view kOpen = "<receptionReport ";
    std::size_t pos = 0;
    while (true) {
        std::size_t a = body.find(kOpen, pos);
        if (a == std::string_view::npos) break;
        std::size_t gt = body.find('>', a + kOpen.size());
        if (gt == std::string_view::npos) break;
        std::string_view attrs = body.substr(a + kOpen.size(), gt - a - kOpen.size());
        pos = gt + 1;
        auto receiver = xml_attr(attrs, "receiverCallsign");
        if (!receiver || receiver->empty()) continue;
        PskReport r;
        r.receiver = *receiver;
        r.locator = xml_attr(attrs, "receiverLocator").value_or("");
        if (auto f = xml_attr(attrs, "frequency")) r.freq_hz = read_unsigned(*f).value_or(0);
        if (auto t = xml_attr(attrs, "flowStartSeconds")) r.time_s = read_signed(*t).value_or(0);
        r.mode = xml_attr(attrs, "mode").value_or("");
        if (auto s = xml_attr(attrs, "sNR")) r.snr = read_i32(*s);
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<SolarData> parse_solar(std::string_view body) {
    if (!contains(body, "<solardata>")) return std::nullopt;
    SolarData s;
    static constexpr std::string_view kOpen = "<band ";
    std::size_t pos = 0;
    while (true) {
        std::size_t a = body.find(kOpen, pos);
        if (a == std::string_view::npos) break;
        std::size_t gt = body.find('>', a + kOpen.size());
        if (gt == std::string_view::npos) break;
        std::size_t close = body.find("</band>", gt + 1);
        if (close == std::string_view::npos) break;
        std::string_view attrs = body.substr(a + kOpen.size(), gt - a - kOpen.size());
        std::string text = trimmed(body.substr(gt + 1, close - gt - 1));
        pos = close + 7;
        auto name = xml_attr(attrs, "name");
        if (!name) continue;
        BandCondition* entry = nullptr;
        for (auto& b : s.bands)
            if (b.name == *name) entry = &b;
        if (!entry) {
            s.bands.push_back(BandCondition{*name, std::nullopt, std::nullopt});
            entry = &s.bands.back();
        }
        std::optional<std::string> value = text.empty() ? std::nullopt : std::optional<std::string>(text);
        auto time = xml_attr(attrs, "time");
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

// ---- letter case ----------------------------------------------------------

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace vx
