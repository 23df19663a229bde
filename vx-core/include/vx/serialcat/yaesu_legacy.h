// The five-byte frames of the Yaesu FT-817, FT-857 and FT-897: four
// parameter bytes and an opcode, frequencies in BCD, answers of a fixed
// length without a terminator.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vx/serialcat.h"

namespace vx {

extern const SerialDialect kYaesuLegacy;

using LegacyFrame = std::array<std::uint8_t, 5>;

// P1..P4 and the opcode.
LegacyFrame legacy_frame(std::array<std::uint8_t, 4> params, std::uint8_t opcode);

// 8 BCD digits of 10 Hz, most significant byte first (the 1 Hz digit is
// dropped); 1 GHz and above does not fit and is refused.
std::expected<std::array<std::uint8_t, 4>, std::string> legacy_freq_bcd(std::uint64_t hz);

// The frequency of the first four bytes of a 03 reply; a nibble above 9 is a
// garbled reply.
std::expected<std::uint64_t, std::string> legacy_freq_hz(std::span<const std::uint8_t> bcd);

std::string legacy_mode_name(std::uint8_t b);

// One frame and its answer of `reply_len` bytes; a command without an
// answer is given a moment to act.
std::expected<std::vector<std::uint8_t>, std::string> legacy_transact(SerialSession& s,
                                                                     std::array<std::uint8_t, 4> params,
                                                                     std::uint8_t opcode, std::size_t reply_len);

}  // namespace vx
