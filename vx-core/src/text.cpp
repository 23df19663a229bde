/*
 * Provides the UTF-8 and ASCII text primitives the rest builds on. utf8_step decodes one code
 * point within UTF-8's limits on the byte after the lead, and valid_utf8, trim_ws, utf8_lossy and
 * split_ws walk strings with it; append_utf8 encodes the other way. Unicode case mapping goes
 * through ICU's root locale, while ascii_lower and ascii_iequal fold only A to Z. decimal_to_u64
 * reads a decimal with an optional fraction and exponent, scales it by a power of ten and rounds
 * it into 64 bits, saturating.
 */
#include "vx/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vx {

// The set is exactly the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Decodes the code point starting at s[i]; len 0 for an ill-formed sequence.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    Utf8Step st = utf8_step(s, i);
    len = st.ok ? st.len : 0;
    return st.cp;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len;
        decode_at(s, i, len);
        // The empty string counts as valid.
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string_view trim_ws(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len;
        char32_t c = decode_at(s, start, len);
        // An ill-formed byte ends the trim, so it is kept, along with any space behind it.
        if (len == 0 || !is_unicode_space(c)) break;
        start += len;
    }
    std::size_t end = s.size();
    // Steps back over at most three continuation bytes, and the code point found must end exactly
    // at end. For example, "ab\xC2\xA0" steps to index 2, decodes a no-break space of length 2 and
    // trims to "ab".
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t p = end - 1;
        while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && end - p < 4) --p;
        std::size_t len;
        char32_t c = decode_at(s, p, len);
        if (len == 0 || p + len != end || !is_unicode_space(c)) break;
        end = p;
    }
    return s.substr(start, end - start);
}

Utf8Step utf8_step(std::string_view s, std::size_t i) {
    // i must be below s.size().
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1, true};
    std::size_t n;
    char32_t cp;
    // Tightening the second byte shuts out overlong forms (E0 needs A0-BF, F0 needs 90-BF),
    // surrogates (ED needs 80-9F) and code points past U+10FFFF (F4 needs 80-8F). The leads C0, C1
    // and F5 up are refused outright.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) { n = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3; cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4; cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < n; ++k) {
        // On failure len is k, the number of bytes before the bad one, so a caller stepping by len
        // resumes at the bad byte.
        if (i + k >= s.size()) return {0, k, false};
        auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {0, k, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, n, true};
}

// For example, U+20AC gives E2 82 AC: 0x20AC>>12 is 2, the middle six bits are 0x02 and the low
// six bits are 0x2C.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto st = utf8_step(bytes, i);
        // Each ill-formed run, as bounded by utf8_step, becomes one U+FFFD. For example,
        // "a\xE2\x82b" gives "a", then U+FFFD, then "b".
        if (st.ok) out.append(bytes.substr(i, st.len));
        else append_utf8(out, 0xFFFD);
        i += st.len;
    }
    return out;
}

std::string to_upper(std::string_view s) {
    // The length can change; for example, upper-casing "ß" gives "SS".
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void append_int(std::string& out, std::int64_t v) {
    // 24 bytes are enough for any int64, which needs at most 20 characters with its sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        auto st = utf8_step(s, i);
        // An ill-formed byte counts as part of a word, never as space. Runs of spaces and spaces
        // at either end yield no empty words.
        bool space = st.ok && is_unicode_space(st.cp);
        if (space && start != std::string_view::npos) {
            words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += st.len;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

// For example, "1.5" with shift 3 has digits "15" and point 4, and reads 1500. "0.0625" with shift
// 2 drops its two leading zeros, leaving "625" with point 1, and gives 6.
std::optional<std::uint64_t> decimal_to_u64(std::string_view s, int shift) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::size_t i = 0;
    bool negative = false;
    // Only one sign is taken; a second one fails the final check.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string digits;  // integer and fraction digits, without the point
    long long point = 0;  // digits before the point
    std::size_t int_digits = 0, frac_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++int_digits) digits += s[i];
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++frac_digits) digits += s[i];
    if (int_digits + frac_digits == 0) return std::nullopt;
    point = static_cast<long long>(int_digits);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        long long exp = 0;
        std::size_t exp_digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++exp_digits)
            exp = std::min(exp * 10 + (s[i] - '0'), 1000000LL);  // far beyond any digit count
        if (exp_digits == 0) return std::nullopt;
        point += exp_negative ? -exp : exp;
    }
    if (i != s.size()) return std::nullopt;

    // Leading zeros carry no value.
    std::size_t lead = digits.find_first_not_of('0');
    // All zeros, "-0" among them, give 0.
    if (lead == std::string::npos) return 0;
    digits.erase(0, lead);
    point -= static_cast<long long>(lead);
    point += shift;
    // Any non-zero negative value is below the range and gives 0.
    if (negative) return 0;  // below the range, whatever its size
    // A point past 20 means at least 21 integer digits, which is beyond 2^64-1, so the result
    // saturates.
    if (point > 20) return kMax;

    std::uint64_t whole = 0;
    for (long long k = 0; k < point; ++k) {
        unsigned d = k < static_cast<long long>(digits.size()) ? static_cast<unsigned>(digits[k] - '0') : 0;
        // The check saturates at the maximum instead of wrapping.
        if (whole > (kMax - d) / 10) return kMax;
        whole = whole * 10 + d;
    }
    // The first digit after the point decides: 5 and above is at least half.
    bool up = point >= 0 && point < static_cast<long long>(digits.size()) && digits[point] >= '5';
    if (up) {
        if (whole == kMax) return kMax;
        ++whole;
    }
    return whole;
}

std::string f32_text(float x) {
    char buf[64];
    // to_chars writes the shortest text that reads back to the same float.
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

}  // namespace vx
