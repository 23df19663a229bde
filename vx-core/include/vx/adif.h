// Writing ADIF: the field "<NAME:length>value" with the unit its length
// counts in, one record writer and one header writer, and the date, time and
// frequency forms. Every ADIF text the core writes goes through the record
// and header writers; each file keeps its own field names and order, and its
// layout (length unit, separator, record end) is a parameter.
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

namespace detail {
// What checked_length answers for a value that is not well-formed UTF-8.
inline constexpr std::size_t kIllFormed = static_cast<std::size_t>(-1);
// Length in `unit` of `value` when it is well-formed UTF-8, else kIllFormed.
std::size_t checked_length(std::string_view value, Unit unit);
// `value` with each ill-formed sequence replaced by U+FFFD, put in `fixed`;
// its length in `unit` goes to `len`.
std::string_view replaced(std::string_view value, Unit unit, std::string& fixed, std::size_t& len);
// The value as it is written, and its length in `unit` in `len`: the value
// itself when it is well-formed UTF-8 (not copied), else replaced(). Inline,
// and the short ASCII values most fields hold are their bytes without a
// call (an export writes millions).
inline std::string_view as_written(std::string_view value, Unit unit, std::string& fixed, std::size_t& len) {
    if (value.size() <= 16) {
        unsigned char high = 0;
        for (const char ch : value) high |= static_cast<unsigned char>(ch);
        if (high < 0x80) {
            len = value.size();
            return value;
        }
    }
    len = checked_length(value, unit);
    return len != kIllFormed ? value : replaced(value, unit, fixed, len);
}
}  // namespace detail

// Length in `unit` of `value` as the writers write it: UTF-8, each
// ill-formed sequence replaced by U+FFFD (one character, three bytes, one
// UTF-16 unit), so a reader that takes that many units takes the value whole.
inline std::size_t length(std::string_view value, Unit unit) {
    std::string fixed;
    std::size_t len = 0;
    detail::as_written(value, unit, fixed, len);
    return len;
}

namespace detail {
// Writes "<name:len>value" and then `after` at `q`; answers the end.
inline char* put(char* q, std::string_view name, std::string_view len, std::string_view value,
                 std::string_view after) {
    *q++ = '<';
    std::memcpy(q, name.data(), name.size());
    q += name.size();
    *q++ = ':';
    std::memcpy(q, len.data(), len.size());
    q += len.size();
    *q++ = '>';
    std::memcpy(q, value.data(), value.size());
    q += value.size();
    if (!after.empty()) std::memcpy(q, after.data(), after.size());
    return q + after.size();
}
}  // namespace detail

// Appends "<name:length>value" and then `after`; nothing for an empty value.
// The value is written as UTF-8, each ill-formed sequence replaced by U+FFFD,
// and its length counts it as written. Inline: with the name and `after`
// known where it is called, their copies need no call of their own.
inline void field(std::string& out, std::string_view name, std::string_view value, Unit unit,
                  std::string_view after = {}) {
    if (value.empty()) return;
    std::string fixed;
    std::size_t length = 0;
    value = detail::as_written(value, unit, fixed, length);
    char len[24];
    const auto n = static_cast<std::size_t>(std::to_chars(len, len + sizeof len, length).ptr - len);
    const std::size_t at = out.size(), size = name.size() + n + value.size() + after.size() + 3;
    out.resize_and_overwrite(at + size, [&](char* p, std::size_t) {
        detail::put(p + at, name, std::string_view(len, n), value, after);
        return at + size;
    });
}

// One field of a record or header, named as the file writes it.
struct Field {
    std::string_view name;
    std::string_view value;
};

// What sets one file's records apart besides their fields: the unit lengths
// count in, what follows every field written, and what ends a record (the
// end-of-record tag and what follows it).
struct Layout {
    Unit unit;
    std::string_view separator;
    std::string_view end;
};

// Appends one record: each field with a value, in the order given, as
// "<name:length>value" and the separator, then the layout's end. Every ADIF
// record the core writes goes through here. A value is written as UTF-8,
// each ill-formed sequence (bytes another program stored) replaced by
// U+FFFD, and its length counts it as written; a well-formed value is not
// copied. The text grows once per record (an export writes a hundred
// thousand and more), and inline, so the names and separators known where
// it is called are copied without calls.
template <std::size_t N>
inline void record(std::string& out, const Layout& layout, const Field (&fields)[N]) {
    char lens[N][20];
    unsigned char lens_n[N] = {};
    std::string_view values[N];
    std::string fixed[N];
    std::size_t size = layout.end.size();
    for (std::size_t i = 0; i < N; ++i) {
        const Field& f = fields[i];
        if (f.value.empty()) continue;
        std::size_t length = 0;
        values[i] = detail::as_written(f.value, layout.unit, fixed[i], length);
        lens_n[i] = static_cast<unsigned char>(std::to_chars(lens[i], lens[i] + sizeof lens[i], length).ptr - lens[i]);
        size += f.name.size() + lens_n[i] + values[i].size() + layout.separator.size() + 3;
    }
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + size, [&](char* p, std::size_t) {
        char* q = p + at;
        for (std::size_t i = 0; i < N; ++i) {
            const Field& f = fields[i];
            if (f.value.empty()) continue;
            q = detail::put(q, f.name, std::string_view(lens[i], lens_n[i]), values[i], layout.separator);
        }
        std::memcpy(q, layout.end.data(), layout.end.size());
        return at + size;
    });
}

// A header: the free text line, each field with a value on a line of its
// own (lengths in characters), then `end` (the end-of-header tag and what
// follows it). Every ADIF header the core writes goes through here.
std::string header(std::string_view text, std::initializer_list<Field> fields, std::string_view end);

// The instants an eight-digit date can show, in ms since 1970 UTC: from
// 0000-01-01 00:00 up to, not including, 10000-01-01 00:00 (the page shows
// the same ones). A store written by another program may hold any 64-bit
// time.
inline constexpr std::int64_t kFirstShownMs = -62'167'219'200'000;
inline constexpr std::int64_t kEndShownMs = 253'402'300'800'000;

// QSO_DATE "YYYYMMDD" and TIME_ON "HHMMSS" in UTC, by floor division, so
// that times before 1970 fall on the right day. Both are empty for a time
// outside those years, so that a record leaves them out: no reader takes a
// date of more or fewer digits.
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
// The same text as mhz_text(hz / 1e6), written from the whole number of
// hertz without going through a double where that is exact.
std::string hz_mhz_text(std::int64_t hz);

}  // namespace vx::adif
