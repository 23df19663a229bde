/*
 * Reads the answers of three QSL services: QSL Master's JSON reply, LoTW's report download and
 * eQSL's page that links the log file. None uses a full parser. JSON members and links are found
 * by plain text search, and each result is either the wanted text or a message for the operator.
 */
#include "vx/services.h"

#include "services_text.h"

namespace vx {

using namespace reading;

// ---- QSL Master, LoTW, eQSL ---------------------------------------------

namespace {

// The text of the first string member `key` (with its quotes) in a JSON body.
std::optional<std::string> json_string_member(std::string_view body, std::string_view quoted_key) {
    // The first place the quoted key appears is taken, at any depth of the JSON.
    std::size_t p = body.find(quoted_key);
    if (p == std::string_view::npos) return std::nullopt;
    p += quoted_key.size();
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != ':') return std::nullopt;
    ++p;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != '"') return std::nullopt;
    ++p;
    // The value ends at the next quote and is returned without any unescaping.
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
    // A success without an id, or with an id not followed by ':', is reported as "queued".
    if (p == std::string_view::npos) return std::string("queued");
    p += 4;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    if (p >= body.size() || body[p] != ':') return std::string("queued");
    ++p;
    while (p < body.size() && is_ascii_space(body[p])) ++p;
    // The id runs to the next '}' or ',', so both numbers and strings read, and surrounding quotes
    // are then stripped. For example, "id": 42} gives "42", and "id":"a7" gives "a7".
    std::size_t end = body.find_first_of("},", p);
    std::string_view id = trim_ws(body.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
    while (!id.empty() && id.front() == '"') id.remove_prefix(1);
    while (!id.empty() && id.back() == '"') id.remove_suffix(1);
    return std::string(id);
}

std::optional<std::string> check_lotw_report(std::string_view body) {
    // The body is lowered once, ASCII only, so the plain searches below ignore case.
    std::string lower = ascii_lower(body);
    // The login test comes first, so an HTML page is a login failure even if it holds "<eoh>".
    if (contains(lower, "<html") || contains(lower, "login failed"))
        return std::string("LoTW login failed: check your username and password");
    // An ADIF header marks a real report; anything else is unexpected.
    if (contains(lower, "<eoh>")) return std::nullopt;
    return std::string("Unexpected answer from LoTW");
}

std::optional<std::string> find_eqsl_link(std::string_view page) {
    // The page links the log in several forms (.ADI, .TXT); only the ADIF
    // file is wanted, whichever comes first.
    for (std::size_t p = find_nocase(page, "href="); p != std::string_view::npos;
         p = find_nocase(page, "href=", p + 5)) {
        std::size_t q = p + 5;
        // Only quoted href values are considered.
        if (q >= page.size() || (page[q] != '"' && page[q] != '\'')) continue;
        std::size_t end = page.find(page[q], q + 1);
        // A quote that is never closed ends the whole search.
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view link = page.substr(q + 1, end - q - 1);
        // The query and fragment are ignored for the extension test, but the full link is
        // returned. For example, "x/log.ADI?n=1" matches.
        std::string_view path = link.substr(0, link.find_first_of("?#"));
        if (path.size() >= 4 && ascii_lower(path.substr(path.size() - 4)) == ".adi") return std::string(link);
    }
    return std::nullopt;
}

}  // namespace vx
