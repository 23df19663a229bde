/*
 * Reads the answers of the QRZ logbook API, which are URL-form pairs, and of the QRZ XML lookup.
 * parse_form_reply splits key=value pairs on '&'. parse_fetch_reply first cuts out the ADIF value,
 * whose records can hold '&' in entities, and parses only the rest as pairs. Each parse_qrz_*
 * function then branches on the outcome word from result_of and returns either the wanted value or
 * a message for the operator, which falls back to the whole answer when no REASON is given.
 * parse_qrz_lookup instead picks a reply kind by which XML tags are present.
 */
#include "vx/services.h"

#include "services_text.h"

namespace vx {

using namespace reading;

// ---- QRZ logbook ------------------------------------------------------------

FormMap parse_form_reply(std::string_view answer) {
    FormMap map;
    std::string_view t = trim_ws(answer);
    // An empty or all-space answer gives an empty map.
    if (t.empty()) return map;
    std::size_t start = 0;
    // Only values are URL-decoded, not keys. Pieces without '=' are skipped, and a repeated key
    // keeps its last value. For example, "RESULT=OK&COUNT=3" gives RESULT "OK" and COUNT "3".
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
    // At least one key character and an '=' right after it are needed. So "&COUNT=" matches, while
    // "&lt;" fails on its lower-case letters.
    return k > i + 1 && k < t.size() && t[k] == '=';
}

}  // namespace

FormMap parse_fetch_reply(std::string_view answer) {
    std::string_view t = trim_ws(answer);
    std::size_t key = std::string_view::npos;
    // "ADIF=" counts as the key only at the start or right after '&', never inside another value.
    for (std::size_t p = t.find("ADIF="); p != std::string_view::npos; p = t.find("ADIF=", p + 1))
        if (p == 0 || t[p - 1] == '&') {
            key = p;
            break;
        }
    if (key == std::string_view::npos) return parse_form_reply(t);
    // 5 is the length of "ADIF=".
    std::size_t v = key + 5;
    // The records end with the last end-of-record tag; the first pair start
    // after it ends the value.
    std::size_t from = v;
    // Both the escaped and the raw end-of-record tags are searched, case ignored, and from ends up
    // just past the last one found. An '&' inside the records therefore never ends the value.
    for (std::string_view eor : {"&lt;eor&gt;", "<eor>"}) {
        for (std::size_t p = find_nocase(t, eor, v); p != std::string_view::npos; p = find_nocase(t, eor, p + 1))
            from = std::max(from, p + eor.size());
    }
    std::size_t end = t.size();
    // With no pair start after the last record, the value runs to the end of the answer.
    for (std::size_t i = from; i < t.size(); ++i)
        if (pair_starts_at(t, i)) {
            end = i;
            break;
        }
    // The text before and after the ADIF value is joined. The prefix ends in '&' and the suffix
    // starts with one, so the join gives an empty piece, which has no '=' and is skipped by
    // parse_form_reply.
    std::string rest(t.substr(0, key));
    rest += t.substr(end);
    FormMap map = parse_form_reply(rest);
    // Unlike the form values, the ADIF value is not URL-decoded. Its entities are decoded, and any
    // invalid UTF-8 becomes U+FFFD.
    map["ADIF"] = utf8_lossy(decode_entities(t.substr(v, end - v)));
    return map;
}

namespace {

// The outcome word: RESULT, or STATUS in the older answers that lack it.
std::optional<std::string> result_of(const FormMap& m) {
    // RESULT is checked first, so it wins when an answer carries both words.
    if (auto it = m.find("RESULT"); it != m.end()) return it->second;
    if (auto it = m.find("STATUS"); it != m.end()) return it->second;
    return std::nullopt;
}

std::string reason_of(const FormMap& m, std::string_view whole) {
    if (auto it = m.find("REASON"); it != m.end()) return it->second;
    // With no REASON, the whole answer becomes the message.
    return std::string(whole);
}

std::string unexpected_qrz(std::string_view whole) { return "Unexpected answer from QRZ: " + std::string(whole); }

std::size_t count_nocase(std::string_view hay, std::string_view needle) {
    // Each search resumes past the whole match, so overlapping matches count once.
    std::size_t n = 0;
    for (std::size_t p = find_nocase(hay, needle); p != std::string_view::npos;
         p = find_nocase(hay, needle, p + needle.size()))
        ++n;
    return n;
}

void raise(std::optional<std::uint64_t>& max, std::uint64_t v) {
    // An empty max takes any value, so the first id seen sets it.
    if (!max || v > *max) max = v;
}

}  // namespace

std::expected<std::string, std::string> parse_qrz_insert(std::string_view answer) {
    FormMap m = parse_form_reply(answer);
    auto result = result_of(m);
    // REPLACE is a success just like OK, and both need a LOGID.
    if (result == "OK" || result == "REPLACE") {
        if (auto it = m.find("LOGID"); it != m.end()) return it->second;
        return std::unexpected("No log id in QRZ's answer: " + std::string(answer));
    }
    // A FAIL whose reason mentions "duplicate", in any case, is returned as success with "already
    // in QRZ", so a record sent twice is not shown as an error.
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
    // AUTH and FAIL are reported even when the answer also has a COUNT. Otherwise COUNT must read,
    // after trimming, as an unsigned number.
    if (result == "AUTH" || result == "FAIL") return std::unexpected(reason_of(m, answer));
    if (auto it = m.find("COUNT"); it != m.end())
        if (auto n = read_unsigned(trim_ws(it->second))) return *n;
    return std::unexpected("QRZ's answer had no COUNT: " + std::string(answer));
}

std::expected<std::string, std::string> parse_qrz_fetch(std::string_view answer) {
    // parse_fetch_reply keeps any '&' inside the records from splitting the ADIF value.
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
        // Everything up to and including "<eoh>" (5 characters) is dropped. A value with no header
        // is kept whole.
        std::size_t eoh = find_nocase(a, "<eoh>");
        page.adif = eoh == std::string::npos ? a : a.substr(eoh + 5);
        // COUNT is the number of matching records in the whole book, not on
        // this page, so the page counts its own records.
        page.count = count_nocase(a, "<eor>");
        // LOGIDS is a comma list, and items that do not read are skipped. For example, "12, 30,x"
        // leaves max_logid at 30.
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
        // The app_qrzlog_logid fields in the records also raise max_logid, so it is set even
        // without LOGIDS. Each field has the form "<app_qrzlog_logid:len[:type]>value", and the
        // type is cut off at ':'. For example, "<APP_QRZLOG_LOGID:3>417" gives len 3 and value
        // 417.
        for (std::size_t p = find_nocase(adif, kLogid); p != std::string_view::npos;
             p = find_nocase(adif, kLogid, p + 1)) {
            std::size_t gt = adif.find('>', p + kLogid.size());
            if (gt == std::string_view::npos) continue;
            std::string_view len_part = adif.substr(p + kLogid.size(), gt - p - kLogid.size());
            len_part = len_part.substr(0, len_part.find(':'));
            // A length that does not read gives 0, hence an empty value that is skipped.
            std::uint64_t len = read_unsigned(trim_ws(len_part)).value_or(0);
            std::string_view value = adif.substr(gt + 1, static_cast<std::size_t>(std::min<std::uint64_t>(len, adif.size())));
            if (auto n = read_unsigned(trim_ws(value))) raise(page.max_logid, *n);
        }
        return page;
    }
    if (result == "FAIL") {
        auto reason = m.find("REASON");
        // A FAIL whose reason contains "no " and which carries no ADIF is taken as an empty page
        // rather than an error.
        if (reason != m.end() && contains(to_lower(reason->second), "no ") && !m.contains("ADIF"))
            return QrzFetchPage{};
        return std::unexpected(reason_of(m, answer));
    }
    if (result == "AUTH") return std::unexpected(reason_of(m, answer));
    return std::unexpected(unexpected_qrz(answer));
}

// ---- QRZ XML --------------------------------------------------------------

QrzXmlReply parse_qrz_lookup(std::string_view xml, std::string_view call) {
    // An Error tag is checked before anything else, so it wins over a call in the same answer. The
    // tests run in order: not found, subscription, then session or invalid.
    if (auto e = xml_tag_text(xml, "Error")) {
        std::string lower = to_lower(*e);
        if (contains(lower, "not found"))
            return QrzError{std::string(call) + " was not found on " + kLookupServiceName};
        if (contains(lower, "subscription"))
            return QrzError{"QRZ says: " + *e +
                            ". This usually means the account has no active XML Data subscription (separate from the "
                            "Logbook API key)."};
        // Session and invalid-key errors get a reply kind of their own, which carries QRZ's raw
        // text.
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
        // First and last names are joined with a space, and either one alone is used as it is. The
        // address is built the same way, with a comma.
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
        // Coordinates are not entity-decoded, and a value that does not read leaves the field
        // empty.
        if (auto lat = xml_tag_text(xml, "lat")) info.lat = read_double(*lat);
        if (auto lon = xml_tag_text(xml, "lon")) info.lon = read_double(*lon);
        return QrzFound{std::move(info)};
    }
    // Only with neither an Error nor a call does a non-empty Key make this a login reply.
    if (auto k = xml_tag_text(xml, "Key"); k && !k->empty()) return QrzKey{*k};
    return QrzError{"Unexpected answer from the QRZ XML service"};
}

}  // namespace vx
