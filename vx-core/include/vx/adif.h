// Writing ADIF: the field "<NAME:length>value" with the unit its length
// counts in, a file's header, and the date, time and frequency forms. Every
// ADIF text the program writes is built from these pieces; each writer keeps
// its own field names, order and separators.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vx::adif {

// What the length of a field counts. Readers disagree, so each writer says
// which it follows: characters (code points) for the log export and the
// siblings' logs, bytes for the services' upload records, UTF-16 code units
// as the page counts them.
enum class Unit { Chars, Bytes, Utf16 };

// Length of `value` in `unit`. Characters and UTF-16 units are counted on
// the lead bytes, so each byte of a broken sequence counts as one.
std::size_t length(std::string_view value, Unit unit);

// Appends "<name:length>value" and then `after`; nothing for an empty value.
// Inline: with the name and `after` known where it is called, their copies
// need no call of their own (an export writes a few million fields).
inline void field(std::string& out, std::string_view name, std::string_view value, Unit unit,
                  std::string_view after = {}) {
    if (value.empty()) return;
    char len[24];
    const auto n = static_cast<std::size_t>(std::to_chars(len, len + sizeof len, length(value, unit)).ptr - len);
    // The text grows once per field and the pieces are copied into place.
    const std::size_t at = out.size(), size = name.size() + n + value.size() + after.size() + 3;
    out.resize_and_overwrite(at + size, [&](char* p, std::size_t) {
        char* q = p + at;
        *q++ = '<';
        std::memcpy(q, name.data(), name.size());
        q += name.size();
        *q++ = ':';
        std::memcpy(q, len, n);
        q += n;
        *q++ = '>';
        std::memcpy(q, value.data(), value.size());
        q += value.size();
        if (!after.empty()) std::memcpy(q, after.data(), after.size());
        return at + size;
    });
}

// A header: the free text line, each field on a line of its own, then
// `end` (the end-of-header tag and what follows it).
std::string header(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> fields,
                   std::string_view end);

// QSO_DATE "YYYYMMDD" and TIME_ON "HHMMSS" in UTC, by floor division, so
// that times before 1970 fall on the right day.
std::pair<std::string, std::string> date_time_ms(std::int64_t time_ms);
std::pair<std::string, std::string> date_time_secs(std::int64_t secs);

// MODE and SUBMODE of a stored mode. ADIF files many digital modes as
// submodes of a family (FT4 and JS8 under MFSK, PSK31 under PSK), while the
// store keeps the submode's name as the mode: such a mode gives the family
// and itself; any other mode gives itself and an empty submode.
struct ModePair {
    std::string_view mode;
    std::string_view submode;
};
ModePair mode_pair(std::string_view mode);

// A frequency in MHz with six decimals ("14.074000"); empty when it cannot
// be written.
std::string mhz_text(double mhz);

}  // namespace vx::adif
