// Small text helpers shared by the core and the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// True for the code points Unicode marks White_Space.
bool is_unicode_space(char32_t c);

// Removes Unicode white space at both ends of UTF-8 text. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_ws(std::string_view s);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

// One step through UTF-8: a code point and its length, or, for an ill-formed
// sequence, the length of its maximal well-formed prefix (at least 1 byte).
struct Utf8Step {
    char32_t cp;
    std::size_t len;
    bool ok;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t c);

// The text with each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode case mappings (ICU, root locale), independent of the C locale.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

// ASCII letters lower-cased; other bytes unchanged, so positions stay the same.
std::string ascii_lower(std::string_view s);

// Appends the decimal digits of v (with its sign).
void append_int(std::string& out, std::int64_t v);

// True when the texts are the same bytes with ASCII letters taken as equal in
// either case.
bool ascii_iequal(std::string_view a, std::string_view b);

// The words of the text, split at runs of Unicode white space.
std::vector<std::string_view> split_ws(std::string_view s);

// Decimal text (optional sign, digits with an optional fraction, optional
// exponent) times 10^shift, rounded to a whole number with halves away from
// zero and limited to 0..2^64-1; computed on the digits, so 7.0741235 at
// shift 6 is exactly 7074124. Nothing when the text is not such a number.
std::optional<std::uint64_t> decimal_to_u64(std::string_view text, int shift = 0);

// Shortest decimal text that reads back as the same 32-bit float ("0.1", "12.5").
std::string f32_text(float x);

}  // namespace vx
