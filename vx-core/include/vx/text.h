// Small text helpers shared by the core and the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// True for the code points Unicode marks White_Space.
bool is_unicode_space(char32_t c);

// Removes Unicode white space at both ends of UTF-8 text. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_ws(std::string_view s);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

// Shortest decimal text that reads back as the same 32-bit float ("0.1", "12.5").
std::string f32_text(float x);

}  // namespace vx
