/*
 * Parses the text replies of a rig control bridge and maps mode names to the numeric values it
 * uses. A STAT reply carries four integers followed by optional detail words. OK and ERR replies
 * become success or an error message with the "ERR " prefix removed. kModes pairs each numeric
 * mode value with its name, and kSettable is the subset accepted when setting a mode by name.
 */
#include "vx/omnirig.h"

#include <algorithm>
#include <charconv>

#include "vx/text.h"

namespace vx {

namespace {

constexpr std::int64_t kStatusOnline = 4;
constexpr std::int64_t kTxOn = 4194304;  // 0x00400000

struct ModeName {
    std::int64_t value;
    const char* name;
};
constexpr ModeName kModes[] = {
    {8388608, "CW"},       {16777216, "CW-R"},    {33554432, "USB"}, {67108864, "LSB"},
    {134217728, "DATA-U"}, {268435456, "DATA-L"}, {536870912, "AM"}, {1073741824, "FM"},
};
// The modes an operator can set by name.
constexpr ModeName kSettable[] = {
    {33554432, "USB"}, {67108864, "LSB"}, {8388608, "CW"}, {536870912, "AM"}, {1073741824, "FM"}};

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> read_i64(std::string_view s) {
    // from_chars accepts '-' but not '+', so a leading '+' is cut from s itself, while digits
    // skips the sign only for the first-character check. Examples: "+7" gives 7 and "-7" gives -7,
    // but "+-7", " 7", "-" and "7a" give nullopt, as does any value past 64 bits.
    std::string_view digits = s;
    if (!s.empty() && s.front() == '+') s = digits = s.substr(1);
    else if (!s.empty() && s.front() == '-') digits = s.substr(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The bridge sends blanks inside a word as "_".
std::string underscores_to_blanks(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

std::expected<OmniRigState, std::string> omnirig_stat_reply(std::string_view reply) {
    auto words = split_ws(reply);
    // A STAT reply with fewer than four numbers falls through to the "unexpected" error below.
    if (words.size() >= 5 && words[0] == "STAT") {
        std::int64_t v[4];
        for (int i = 0; i < 4; ++i) {
            auto n = read_i64(words[i + 1]);
            if (!n) return std::unexpected("bad number in OmniRig reply: " + std::string(reply));
            v[i] = *n;
        }
        // The four numbers come in this order: status, frequency, mode, transmit flag.
        const auto [status, freq, mode, tx] = v;
        std::string detail;
        // Words after the fourth number are joined with single blanks, so runs of white space
        // inside the detail collapse.
        for (std::size_t i = 5; i < words.size(); ++i) {
            if (i > 5) detail += ' ';
            detail += words[i];
        }
        OmniRigState s;
        // Online only for the exact status value; tx below is likewise set only for exactly kTxOn.
        s.online = status == kStatusOnline;
        // A zero or negative frequency is stored as 0.
        s.freq_hz = freq > 0 ? static_cast<std::uint64_t>(freq) : 0;
        // Mode values missing from kModes show as "?". Example: "STAT 4 7074000 33554432 0 Rig_A"
        // gives online, 7074000 Hz, USB, no transmit and detail "Rig A".
        s.mode = "?";
        for (const auto& m : kModes)
            if (m.value == mode) s.mode = m.name;
        s.tx = tx == kTxOn;
        s.detail = underscores_to_blanks(std::move(detail));
        return s;
    }
    if (reply.starts_with("ERR ")) return std::unexpected("OmniRig: " + std::string(reply.substr(4)));
    return std::unexpected("unexpected OmniRig reply: " + std::string(reply));
}

std::expected<void, std::string> omnirig_ok_reply(std::string_view reply) {
    // Only the exact text "OK" succeeds; any other reply without the ERR prefix is returned whole
    // as the error.
    if (reply == "OK") return {};
    if (reply.starts_with("ERR ")) return std::unexpected("OmniRig: " + std::string(reply.substr(4)));
    return std::unexpected(std::string(reply));
}

std::expected<std::string, std::string> omnirig_init_reply(std::string_view reply) {
    // Any reply starting with "OK" succeeds and returns the rest, trimmed and with underscores
    // turned into blanks, e.g. "OK My_Rig" gives "My Rig".
    if (reply.starts_with("OK")) return underscores_to_blanks(std::string(trim_ws(reply.substr(2))));
    if (reply.starts_with("ERR ")) return std::unexpected("OmniRig: " + std::string(reply.substr(4)));
    return std::unexpected("OmniRig bridge said: " + std::string(reply));
}

// Exact, case-sensitive match against kSettable only, so "usb" or "DATA-U" give nullopt.
std::optional<std::int64_t> omnirig_mode_value(std::string_view mode) {
    for (const auto& m : kSettable)
        if (mode == m.name) return m.value;
    return std::nullopt;
}

}  // namespace vx
