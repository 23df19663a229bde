// The OmniRig bridge's line protocol as text: the reading of its replies
// ("OK", "ERR ...", "STAT ...") and OmniRig's numbers for modes. The bridge
// itself (the script and its child process) lives in the program.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// OmniRig's Mode value for upper-sideband data.
inline constexpr std::int64_t kOmniRigDataU = 134217728;

// A radio's state as a "STAT" reply gives it.
struct OmniRigState {
    bool online = false;
    std::uint64_t freq_hz = 0;
    std::string mode;    // "?" for a Mode value no table knows
    bool tx = false;
    std::string detail;  // OmniRig's status text, its "_" as blanks
    bool operator==(const OmniRigState&) const = default;
};

// "STAT status freq mode tx [status text]", or why the reply is none.
std::expected<OmniRigState, std::string> omnirig_stat_reply(std::string_view reply);

// The reply to a request answered "OK" on success.
std::expected<void, std::string> omnirig_ok_reply(std::string_view reply);

// The reply to "INIT": the radio's type, or why the bridge has none.
std::expected<std::string, std::string> omnirig_init_reply(std::string_view reply);

// The Mode value of a mode the operator sets by name (LSB, USB, CW, AM, FM).
std::optional<std::int64_t> omnirig_mode_value(std::string_view mode);

}  // namespace vx
