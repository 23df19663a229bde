// Two decimal digits in one byte, as the binary dialects send frequencies.
#pragma once

#include <cstdint>
#include <optional>

namespace vx {

// Two BCD digits; nothing when a nibble is above 9.
inline std::optional<std::uint64_t> bcd_pair(std::uint8_t b) {
    std::uint8_t hi = b >> 4, lo = b & 15;
    if (hi > 9 || lo > 9) return std::nullopt;
    return hi * 10u + lo;
}

inline std::uint8_t to_bcd_pair(std::uint64_t two_digits) {
    return static_cast<std::uint8_t>(((two_digits / 10) << 4) | (two_digits % 10));
}

}  // namespace vx
