// Hamlib rigctld's line protocol as text: the reading of its reply lines.
// No sockets here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// A frequency reply in hertz (decimal, maybe with a fraction) as whole hertz:
// the fraction dropped, negative and NaN as 0, too large as the largest value.
// Nothing when the line is not a number.
std::optional<std::uint64_t> rigctld_freq_hz(std::string_view line);

// The reply line to "f": the frequency, or why there is none.
std::expected<std::uint64_t, std::string> rigctld_freq_reply(std::string_view line);

// The first reply line to "m": the mode, or why there is none (a passband
// line follows only a mode).
std::expected<std::string, std::string> rigctld_mode_reply(std::string_view line);

// The reply line to the set command `cmd`: "RPRT 0" is success.
std::expected<void, std::string> rigctld_set_reply(std::string_view cmd, std::string_view line);

}  // namespace vx
