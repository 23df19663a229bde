#include "vx/adif.h"

#include "vx/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::adif {

namespace {

void append_int(std::string& out, std::int64_t v, int width = 0) {
    char buf[24];
    bool neg = v < 0;
    std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    if (neg) out.push_back('-');
    for (auto n = r.ptr - buf; n < width; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

// The submodes of ADIF's MFSK and PSK families: modes in their own right,
// which the store keeps by their names.
constexpr std::string_view kMfsk[] = {
    "FSQCALL", "FST4",  "FST4W",  "FT4",    "JS8",    "JTMS",    "MFSK4",  "MFSK8",    "MFSK11",
    "MFSK16",  "MFSK22", "MFSK31", "MFSK32", "MFSK64", "MFSK64L", "MFSK128", "MFSK128L", "Q65",
};
constexpr std::string_view kPsk[] = {
    "8PSK125",    "8PSK125F",   "8PSK125FL",  "8PSK250",    "8PSK250F",   "8PSK250FL", "8PSK500",    "8PSK500F",
    "8PSK1000",   "8PSK1000F",  "8PSK1200F",  "FSK31",      "PSK10",      "PSK31",     "PSK63",      "PSK63F",
    "PSK63RC4",   "PSK63RC5",   "PSK63RC10",  "PSK63RC20",  "PSK63RC32",  "PSK125",    "PSK125C12",  "PSK125R",
    "PSK125RC10", "PSK125RC12", "PSK125RC16", "PSK125RC4",  "PSK125RC5",  "PSK250",    "PSK250C6",   "PSK250R",
    "PSK250RC2",  "PSK250RC3",  "PSK250RC5",  "PSK250RC6",  "PSK250RC7",  "PSK500",    "PSK500C2",   "PSK500C4",
    "PSK500R",    "PSK500RC2",  "PSK500RC3",  "PSK500RC4",  "PSK800C2",   "PSK800RC2", "PSK1000",    "PSK1000C2",
    "PSK1000R",   "PSK1000RC2", "PSKAM10",    "PSKAM31",    "PSKAM50",    "PSKFEC31",  "QPSK31",     "QPSK63",
    "QPSK125",    "QPSK250",    "QPSK500",    "SIM31",
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::size_t detail::checked_length(std::string_view value, Unit unit) {
    // Eight bytes of ASCII at a time are passed over whole: an export writes
    // a few million values. Past them, one code point at a time: a character,
    // its bytes, or a surrogate pair in UTF-16 for a four-byte sequence.
    auto ascii8 = [&](std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, value.data() + i, 8);
        return (w & 0x8080808080808080ull) == 0;
    };
    std::size_t n = 0, i = 0;
    while (i < value.size()) {
        if (i + 8 <= value.size() && ascii8(i)) {
            n += 8;
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(value[i]) < 0x80) {
            ++n;
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(value, i);
        if (!step.ok) return kIllFormed;
        n += unit == Unit::Bytes ? step.len : unit == Unit::Utf16 && step.len == 4 ? 2 : 1;
        i += step.len;
    }
    return n;
}

std::string_view detail::replaced(std::string_view value, Unit unit, std::string& fixed, std::size_t& len) {
    fixed = utf8_lossy(value);
    len = checked_length(fixed, unit);
    return fixed;
}

std::string header(std::string_view text, std::initializer_list<Field> fields, std::string_view end) {
    std::string out(text);
    out.push_back('\n');
    for (const Field& f : fields) field(out, f.name, f.value, Unit::Chars, "\n");
    out.append(end);
    return out;
}

std::pair<std::string, std::string> date_time_secs(std::int64_t secs) {
    // Both bounds are whole seconds. Inside them every step below stays far
    // from the ends of 64 bits.
    if (secs < kFirstShownMs / 1000 || secs >= kEndShownMs / 1000) return {};
    std::int64_t days = floor_div(secs, 86400);
    std::int64_t sod = secs - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian): eras of
    // 400 years counted from 0000-03-01.
    std::int64_t z = days + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    // The year is 0..9999, so every part has a fixed width: written in place
    // (an export writes a date and a time for every contact).
    auto two = [](char* p, std::int64_t v) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    };
    char b[8];
    two(b, y / 100);
    two(b + 2, y % 100);
    two(b + 4, m);
    two(b + 6, d);
    std::string date(b, sizeof b);
    char t[6];
    two(t, sod / 3600);
    two(t + 2, sod % 3600 / 60);
    two(t + 4, sod % 60);
    return {std::move(date), std::string(t, sizeof t)};
}

std::pair<std::string, std::string> date_time_ms(std::int64_t time_ms) {
    return date_time_secs(floor_div(time_ms, 1000));
}

ModePair mode_pair(std::string_view mode) {
    // Both families in one sorted table, searched by halves: an export asks
    // for every contact. (No name is in both families.)
    static const std::vector<ModePair> kSubmodes = [] {
        std::vector<ModePair> all;
        for (std::string_view m : kMfsk) all.push_back({"MFSK", m});
        for (std::string_view m : kPsk) all.push_back({"PSK", m});
        std::sort(all.begin(), all.end(), [](const ModePair& a, const ModePair& b) { return a.submode < b.submode; });
        return all;
    }();
    auto it = std::lower_bound(kSubmodes.begin(), kSubmodes.end(), mode,
                               [](const ModePair& p, std::string_view m) { return p.submode < m; });
    if (it != kSubmodes.end() && it->submode == mode) return *it;
    return {mode, {}};
}

std::string mhz_text(double mhz) {
    // Room for the largest double written out in full.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, mhz, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return {};
    return std::string(buf, r.ptr);
}

std::string hz_mhz_text(std::int64_t hz) {
    // Below 10^15 Hz the double nearest hz / 10^6 is within 10^-7 of it, so
    // rounding that double to six decimals gives the digits of hz exactly.
    if (hz < 0 || hz >= 1'000'000'000'000'000) return mhz_text(static_cast<double>(hz) / 1e6);
    std::string out;
    append_int(out, hz / 1'000'000);
    out.push_back('.');
    append_int(out, hz % 1'000'000, 6);
    return out;
}

}  // namespace vx::adif
