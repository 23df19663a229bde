// Readers of the online services' and public feeds' answers, and the ADIF
// record writer and reader the services need. Pure functions on text: no
// input or output, no state. Every reader looks for fixed markers rather than
// running a general XML, JSON or HTML parser, because the answers are small,
// loosely formed and change little over the years.
#pragma once

#include "vx/text.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vx/qso_dto.h"

namespace vx {

// ---- text helpers -------------------------------------------------------


// Decodes "+" to a blank and "%XX" to its byte; a "%" that does not start a
// valid escape stays as it is.
std::string url_decode(std::string_view s);

// Decodes the character entities &lt; &gt; &amp; &quot; &apos; and numeric
// ones (&#NN; &#xHH;); anything else is left as written.
std::string decode_entities(std::string_view s);

// Optional "+", decimal digits only, no overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view s);
// Optional "+" or "-", decimal digits only, within the type.
std::optional<std::int64_t> read_signed(std::string_view s);
std::optional<std::int32_t> read_i32(std::string_view s);
// Optional sign, digits with optional fraction and exponent, or the words for
// infinity and not-a-number.
std::optional<double> read_double(std::string_view s);
std::optional<float> read_float(std::string_view s);

// ---- small XML readers --------------------------------------------------

// Text between the first <name> and the next </name>, trimmed; entities are
// left as written. An opening tag with attributes does not match.
std::optional<std::string> xml_tag_text(std::string_view xml, std::string_view name);

// Value of the first name="..." in the text (plain substring search).
std::optional<std::string> xml_attr(std::string_view xml, std::string_view name);

// ---- QRZ logbook (form answers) -----------------------------------------

using FormMap = std::map<std::string, std::string>;

FormMap parse_form_reply(std::string_view answer);

// A FETCH answer carries its ADIF after "ADIF=" unescaped except for the
// angle brackets written as entities, so a raw "&" or "+" may sit inside it.
// The ADIF value is cut out whole and entity-decoded; the other pairs are
// read as a normal form answer.
FormMap parse_fetch_reply(std::string_view answer);

std::expected<std::string, std::string> parse_qrz_insert(std::string_view answer);
std::expected<std::uint64_t, std::string> parse_qrz_status(std::string_view answer);
std::expected<std::string, std::string> parse_qrz_fetch(std::string_view answer);

struct QrzFetchPage {
    std::optional<std::uint64_t> max_logid;  // highest log id on the page
    std::string adif;                        // the records, without a header
    std::uint64_t count = 0;                 // records on the page
};
std::expected<QrzFetchPage, std::string> parse_qrz_fetch_page(std::string_view answer);

// ---- QRZ XML --------------------------------------------------------------

inline constexpr const char* kLookupServiceName = "QRZ.com";

struct QrzInfo {
    std::string call;
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::optional<std::string> country;
    std::optional<std::string> grid;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<std::string> image_url;
};

struct QrzKey { std::string key; };
struct QrzFound { QrzInfo info; };
struct QrzSession { std::string text; };  // the service says the session is bad
struct QrzError { std::string sentence; };
using QrzXmlReply = std::variant<QrzKey, QrzFound, QrzSession, QrzError>;

QrzXmlReply parse_qrz_lookup(std::string_view xml, std::string_view call);

// ---- QSL Master, LoTW, eQSL ---------------------------------------------

std::expected<std::string, std::string> parse_qslmaster_reply(std::string_view body);
// The string value of the first "message" member, escapes not decoded.
std::optional<std::string> json_message(std::string_view body);

// Nothing when the report is good, else the sentence.
std::optional<std::string> check_lotw_report(std::string_view body);

// The first quoted link to a file ending in ".adi", as written in the page.
std::optional<std::string> find_eqsl_link(std::string_view page);

// ---- ADIF ---------------------------------------------------------------

// One contact as a single upload record, band upper-cased (QRZ logbook) or
// lower-cased (QSL Master).
std::string adif_record(const QsoDto& q, bool band_upper);

struct AdifRecord {
    std::string call, band, mode, grid, state, country, qso_date, qsl_rcvd;
    std::string qrzlog_status;  // app_qrzlog_status: QRZ marks its own confirmations "C"
};
std::vector<AdifRecord> parse_adif_records(std::string_view text);

// ---- public feeds ---------------------------------------------------------

struct PskReport {
    std::string receiver;
    std::string locator;
    std::uint64_t freq_hz = 0;
    std::int64_t time_s = 0;
    std::string mode;
    std::optional<std::int32_t> snr;
};
std::vector<PskReport> parse_psk_reports(std::string_view body);

struct BandCondition {
    std::string name;
    std::optional<std::string> day;
    std::optional<std::string> night;
};
struct SolarData {
    std::optional<std::string> updated;
    std::optional<float> flux;
    std::optional<std::int32_t> a_index;
    std::optional<float> k_index;
    std::optional<std::int32_t> sunspots;
    std::vector<BandCondition> bands;
};
std::optional<SolarData> parse_solar(std::string_view body);

}  // namespace vx
