/*
 * Interprets single reply lines from rigctld. Frequency text becomes whole hertz, clamped into the
 * uint64 range. Mode lines pass through as they are. "RPRT n" status lines become success for n of
 * 0 and an error naming the command otherwise.
 */
#include "vx/rigctld.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vx {

std::optional<std::uint64_t> rigctld_freq_hz(std::string_view line) {
    std::string_view s = line;
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // from_chars accepts no leading '+', so one is stripped here; a second sign after it, as
        // in "+-5", is refused rather than read as -5.
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double x = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
    // Trailing text such as "14074000 Hz" makes the whole line unreadable rather than being
    // ignored.
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small to represent: the sign and the exponent's
        // sign say which.
        if (s.front() == '-') return 0;
        auto e = s.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        return tiny ? 0 : std::numeric_limits<std::uint64_t>::max();
    }
    if (ec != std::errc()) return std::nullopt;
    // NaN, zero and negative values such as "-5" all clamp to 0; "inf" and "1e30" fall to the next
    // line and give the maximum.
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    // Truncates toward zero, so "14074000.7" gives 14074000.
    return static_cast<std::uint64_t>(x);
}

std::expected<std::uint64_t, std::string> rigctld_freq_reply(std::string_view line) {
    if (line.starts_with("RPRT")) return std::unexpected("rigctld could not read the frequency (" + std::string(line) + ")");
    auto hz = rigctld_freq_hz(line);
    if (!hz) return std::unexpected("unexpected frequency reply: " + std::string(line));
    return *hz;
}

std::expected<std::string, std::string> rigctld_mode_reply(std::string_view line) {
    if (line.starts_with("RPRT")) return std::unexpected("rigctld could not read the mode (" + std::string(line) + ")");
    return std::string(line);
}

std::expected<void, std::string> rigctld_set_reply(std::string_view cmd, std::string_view line) {
    // Any line without the "RPRT " prefix, including a frequency or mode value, counts as an
    // unexpected reply.
    if (!line.starts_with("RPRT "))
        return std::unexpected("unexpected rigctld reply to '" + std::string(cmd) + "': " + std::string(line));
    std::string_view rest = line.substr(5);
    if (rest == "0") return {};
    return std::unexpected("rigctld rejected '" + std::string(cmd) + "' (RPRT " + std::string(rest) + ")");
}

}  // namespace vx
