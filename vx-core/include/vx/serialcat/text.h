// The text dialects of serial CAT: words of ASCII ended by ";" (FA, IF, MD,
// TX). Kenwood, Elecraft and Yaesu share the exchanges here and differ in
// the words and widths their TextDialect gives, and in how they poll.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vx/serialcat.h"

namespace vx {

// What one text dialect says its own way.
struct TextDialect {
    int freq_digits;              // digits of the FA frequency field
    std::string_view mode_word;   // "MD" or "MD0", followed by the mode digit and ";"
    std::string_view sideband_extra;  // sent after the words for LSB or USB
    std::string_view data_mode;   // the words for upper-sideband data
    std::string_view ptt_on;
    std::string_view ptt_off;
    // The mode of an IF mode digit or an MD0 character; "?" when unknown.
    std::string (*mode_name)(char32_t c);
};

extern const TextDialect kKenwoodText;
extern const TextDialect kElecraftText;
extern const TextDialect kYaesuText;
extern const SerialDialect kKenwood;
extern const SerialDialect kElecraft;
extern const SerialDialect kYaesu;

// A reply as the exchanges compare it: UTF-8 with bad sequences replaced,
// white space trimmed at both ends, every trailing ";" removed.
std::string normalise_text_reply(std::string_view bytes);

// A frequency field: white space around it removed, then an optional "+" and
// decimal digits that fit 64 bits. The error names the whole `reply`.
std::expected<std::uint64_t, std::string> read_text_freq(std::string_view field, std::string_view reply);

// The normalised IF reply of a Kenwood or Elecraft radio: frequency (bytes
// 2..12), transmit flag (byte 28) and mode digit (byte 29).
std::expected<SerialReading, std::string> parse_if_reply(const TextDialect& d, std::string_view reply);

// The mode digit the text dialects share: 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM;
// and the mode of such a digit.
std::optional<char> text_mode_digit(std::string_view mode);
std::optional<std::string> text_digit_mode(char32_t c);

// "FA" and the frequency in the dialect's field width; a frequency with more
// digits than the field holds is refused, not cut.
std::expected<std::string, std::string> text_freq_command(const TextDialect& d, std::uint64_t hz);

// The set-mode words for "LSB", "USB", "CW", "AM" or "FM".
std::expected<std::string, std::string> text_mode_command(const TextDialect& d, std::string_view mode);

// A text command and the first reply that begins with `prefix`, normalised.
std::expected<std::string, std::string> text_transact(SerialSession& s, std::string_view command,
                                                      std::string_view prefix);

// The mode of a Kenwood-style IF mode digit, where the dialects differ only
// in what they call 6 and 9.
std::string if_mode_name(char32_t c, const char* six, const char* nine);

// The exchanges the text dialects share, in the words of the session's
// dialect: a poll by one IF query (Kenwood, Elecraft), and settings written
// once with no reply read.
std::expected<SerialReading, std::string> text_poll_if(SerialSession& s);
std::expected<void, std::string> text_set_freq(SerialSession& s, std::uint64_t hz);
std::expected<void, std::string> text_set_mode(SerialSession& s, std::string_view mode);
std::expected<void, std::string> text_set_data_mode(SerialSession& s);
std::expected<void, std::string> text_set_ptt(SerialSession& s, bool on);

// The table of a text dialect: its words, its poll and the shared settings.
constexpr SerialDialect text_serial_dialect(std::string_view kind, std::string (*describe)(std::uint8_t),
                                            const TextDialect& words,
                                            std::expected<SerialReading, std::string> (*poll)(SerialSession&)) {
    return {
        .kind = kind,
        .describe = describe,
        .needs_civ_address = false,
        .stop_bits = 1,
        .poll = poll,
        .set_freq = text_set_freq,
        .set_mode = text_set_mode,
        .set_data_mode = text_set_data_mode,
        .set_ptt = text_set_ptt,
        .text = &words,
    };
}

}  // namespace vx
