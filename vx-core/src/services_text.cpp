/*
 * Holds the low-level readers the service parsers share: URL and entity decoding into UTF-8,
 * strict integer and floating readers, and two small XML searches. Each number reader needs the
 * whole string to read and returns an empty optional otherwise, never a partial value.
 */
#include "vx/services.h"

#include <charconv>
#include <limits>

#include "services_text.h"

namespace vx {

using reading::trimmed;

// ---- text helpers -------------------------------------------------------

namespace {

// -1 marks a character that is not a hex digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string url_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            // An escape needs two hex digits after '%', so "%4" and "%zz" stay as they are. For
            // example, "%41" gives 4*16+1 = 65.
            bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // The decoded bytes need not be UTF-8, so ill-formed sequences become U+FFFD.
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
        // A ';' more than 10 bytes on is not taken as ending an entity. The '&' is kept, and
        // scanning goes on from the next character.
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
            // "&#65;" is decimal and "&#x41;" is hex, and both give 'A'. Zero, values above
            // 0x10FFFF, surrogates and trailing junk are refused.
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t v = 0;
            // A value too large for 32 bits fails here and is refused.
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
            if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && v > 0 &&
                v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                code = v;
        }
        // Unknown names such as "&nbsp;" keep the '&', and the rest is then copied as plain text.
        if (!code) {
            out += '&';
            continue;
        }
        append_utf8(out, *code);
        // Jumps to ';', which the loop's increment then passes.
        i = semi;
    }
    return out;
}

std::optional<std::uint64_t> read_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    // A leading '+' is dropped, and anything but a digit must then be refused, including '-' and a
    // second '+'. Values above 2^64-1 fail in from_chars.
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> read_signed(std::string_view s) {
    bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    // "+-5" is refused, because after the '+' the digits start with '-'.
    std::string_view digits = (!plus && !s.empty() && s[0] == '-') ? s.substr(1) : s;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    std::int64_t v = 0;
    // The minus stays in s so that from_chars reads the sign itself.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int32_t> read_i32(std::string_view s) {
    auto v = read_signed(s);
    // Values that read as 64-bit but fall outside 32 bits are refused, not clamped.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

namespace {

template <class F>
std::optional<F> read_floating(std::string_view s) {
    bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    // Refuses an empty string, "++1" and "+-1".
    if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return std::nullopt;
    std::string_view body = s[0] == '-' ? s.substr(1) : s;
    if (body.empty()) return std::nullopt;
    // from_chars also takes "nan(chars)", which no number reader should.
    if (body.find('(') != std::string_view::npos) return std::nullopt;
    F v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must read, so "1.5x" is refused. Note that "inf" and "nan" still read.
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, like other readers.
        bool neg = s[0] == '-';
        // A '-' after the exponent marker means underflow. For example, "1e-999" gives 0 and
        // "-1e999" gives -infinity.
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
    // Only the exact "<name>" with no attributes matches, and only its first occurrence. The text
    // is trimmed but not entity-decoded. For example, "<call> AB1 </call>" gives "AB1".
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
    // Only double-quoted values are found, and each is returned as written, entities included.
    std::string marker = std::string(name) + "=\"";
    std::size_t a = xml.find(marker);
    if (a == std::string_view::npos) return std::nullopt;
    a += marker.size();
    std::size_t b = xml.find('"', a);
    if (b == std::string_view::npos) return std::nullopt;
    return std::string(xml.substr(a, b - a));
}

}  // namespace vx
