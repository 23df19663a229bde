// Icom CI-V: frames addressed from the controller (E0) to the radio's
// address and back, frequencies in BCD, ACK and NAK answers, and a bus on
// which the radio's echo and other stations' traffic are read too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/serialcat.h"

namespace vx {

extern const SerialDialect kIcom;

inline constexpr std::uint8_t kCivController = 0xE0;
inline constexpr const char* kCivRefused = "the radio refused the command";
inline constexpr const char* kCivShortFreq = "short frequency reply from the radio";

// FE FE, radio address, E0, command, data, FD.
std::vector<std::uint8_t> civ_frame(std::uint8_t address, std::span<const std::uint8_t> cmd,
                                    std::span<const std::uint8_t> data);

// 10 BCD digits of hertz, least significant byte first; 10 GHz and above is
// refused.
std::expected<std::array<std::uint8_t, 5>, std::string> civ_freq_bcd(std::uint64_t hz);

// The frequency of the first five data bytes; fewer is a short reply, a
// nibble above 9 a garbled one.
std::expected<std::uint64_t, std::string> civ_freq_hz(std::span<const std::uint8_t> data);

std::string civ_mode_name(std::uint8_t b, bool data_on);

// What one frame read from the bus means to a command sent to `address`.
struct CivAnswer {
    enum class Kind { Other, Refused, Ack, Data };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;  // for Data: the bytes after the command
};
CivAnswer civ_answer(std::span<const std::uint8_t> frame, std::uint8_t address, std::span<const std::uint8_t> cmd);

// A failed CI-V keying, with the advice to key by a modem line instead.
std::string ptt_hint(std::string_view error);

// The data bytes of the radio's answer to `cmd` (none for an ACK).
std::expected<std::vector<std::uint8_t>, std::string> civ_transact(SerialSession& s, std::span<const std::uint8_t> cmd,
                                                                  std::span<const std::uint8_t> data);

}  // namespace vx
