// The FlexRadio SmartSDR command interface as text: the lines the radio
// sends (version, handle, replies, status) folded into a picture of the
// radio, and the command lines the client sends. No sockets here.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vx {

// The radio's slice as its status lines last reported it.
struct FlexSlice {
    std::string mode;  // already named by flex_mode_name
    std::uint64_t freq_hz = 0;

    bool operator==(const FlexSlice&) const = default;
};

// The reply to one numbered command.
struct FlexReply {
    // The result code, or nothing when the radio sent one that is not a
    // hexadecimal number (or none at all).
    std::optional<std::uint32_t> code;
    std::string code_text;  // the code as sent, blanks trimmed
    std::string message;    // exactly as sent; may hold further '|'
};

// What the radio has told this connection so far.
struct FlexPicture {
    std::string version;          // from the "V" line
    std::string handle;           // from the "H" line
    std::string interlock_state;  // last `state` of an interlock status
    std::map<std::uint8_t, FlexSlice> slices;
    // Command numbers somebody is waiting for; replies to any other number
    // are dropped, so they cannot pile up.
    std::set<std::uint32_t> awaited;
    std::map<std::uint32_t, FlexReply> replies;

    // Handles one line from the radio, its trailing carriage returns and
    // line feeds already removed or not. Lines it cannot use are ignored.
    void apply(std::string_view line);
    // True when the interlock says the radio transmits (any letter case).
    bool transmitting() const;
};

// "key=value" words of a status text; words without "=" are skipped and a
// later key replaces an earlier one.
std::map<std::string, std::string> parse_key_values(std::string_view text);

// The radio's mode name as the operator sees it: upper case, DIGU as
// "DATA-U", DIGL as "DATA-L".
std::string flex_mode_name(std::string_view mode);

// A frequency in megahertz as decimal text ("14.074000") in whole hertz,
// rounded half away from zero and limited to 0..2^64-1. Nothing when the
// text is not a decimal number.
std::optional<std::uint64_t> flex_mhz_to_hz(std::string_view text);

// Whole hertz as megahertz with exactly six decimals: 14074000 -> "14.074000".
std::string flex_mhz_text(std::uint64_t hz);

// One command as it goes on the wire: "C{seq}|{command}\n".
std::string flex_command_line(std::uint32_t seq, std::string_view command);

// The outcome of `command` from its reply: the message on success (code 0),
// otherwise the radio's refusal as a sentence.
std::expected<std::string, std::string> flex_reply_outcome(std::string_view command, const FlexReply& reply);

}  // namespace vx
