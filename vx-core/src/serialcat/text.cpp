// What the text dialects share: reading replies among echoes and refusals,
// the IF reply, and the words for frequency, mode and keying.
#include "vx/serialcat/text.h"

#include <algorithm>
#include <charconv>

#include "vx/text.h"

namespace vx {

namespace {

// Each echo, refusal or unrelated reply uses up one read; after eight, text_transact fails with
// kSerialNoTextReply.
constexpr int kTextTries = 8;  // replies read for one text command

// One table serves both directions: text_mode_digit looks up by name and text_digit_mode by digit.
constexpr std::pair<char, const char*> kModeDigits[] = {{'1', "LSB"}, {'2', "USB"}, {'3', "CW"}, {'4', "FM"},
                                                        {'5', "AM"}};

}  // namespace

// Surrounding whitespace and trailing semicolons go, so " FA014074000;" becomes "FA014074000".
std::string normalise_text_reply(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    std::string_view t = trim_ws(text);
    while (!t.empty() && t.back() == ';') t.remove_suffix(1);
    return std::string(t);
}

// Accepts an optional plus sign and then digits only. Empty text, any other character, or a value
// that from_chars finds too large for uint64 fails, and the error quotes the whole reply.
std::expected<std::uint64_t, std::string> read_text_freq(std::string_view field, std::string_view reply) {
    std::string_view s = trim_ws(field);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    bool digits = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto [end, ec] = digits ? std::from_chars(s.data(), s.data() + s.size(), v)
                            : std::from_chars_result{s.data(), std::errc::invalid_argument};
    if (ec != std::errc() || end != s.data() + s.size())
        return std::unexpected("bad frequency in reply: " + std::string(reply));
    return v;
}

std::expected<SerialReading, std::string> parse_if_reply(const TextDialect& d, std::string_view reply) {
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(reply[i]) & 0xC0) == 0x80; };
    // Fixed columns of the normalised reply: frequency in bytes 2 to 12, transmit flag at 28, mode
    // at 29, so anything shorter than 30 bytes is refused.
    if (reply.size() < 30 || continuation(13)) return std::unexpected("unexpected reply to IF: " + std::string(reply));
    auto hz = read_text_freq(reply.substr(2, 11), reply);
    if (!hz) return std::unexpected(hz.error());
    SerialReading r;
    r.freq_hz = *hz;
    // Any byte other than '1' counts as receive.
    r.tx = reply[28] == '1';
    // A multi-byte character at 29 is no digit: its lead byte maps to "?".
    r.mode = d.mode_name(static_cast<unsigned char>(reply[29]));
    return r;
}

std::optional<char> text_mode_digit(std::string_view mode) {
    for (auto [digit, name] : kModeDigits)
        if (mode == name) return digit;
    return std::nullopt;
}

std::optional<std::string> text_digit_mode(char32_t c) {
    for (auto [digit, name] : kModeDigits)
        if (c == static_cast<char32_t>(digit)) return name;
    return std::nullopt;
}

// Digits 1 to 5 and 7 mean the same in every caller; six and nine name 6 and 9 per dialect, and 8
// or anything else gives "?".
std::string if_mode_name(char32_t c, const char* six, const char* nine) {
    if (auto m = text_digit_mode(c)) return *m;
    switch (c) {
        case '6': return six;
        case '7': return "CW-R";
        case '9': return nine;
        default: return "?";
    }
}

// The width is the dialect's: for 14,074,000 Hz, Kenwood's 11 gives "FA00014074000;" and Yaesu's 9
// gives "FA014074000;".
std::expected<std::string, std::string> text_freq_command(const TextDialect& d, std::uint64_t hz) {
    auto digits = serial_freq_digits(hz, d.freq_digits);
    if (!digits) return digits;
    return "FA" + *digits + ";";
}

// Kenwood's USB becomes "MD2;DA0;"; Yaesu's becomes "MD02;" because its sideband_extra is empty.
std::expected<std::string, std::string> text_mode_command(const TextDialect& d, std::string_view mode) {
    auto digit = text_mode_digit(mode);
    if (!digit) return std::unexpected(serial_unknown_mode(mode));
    std::string out = std::string(d.mode_word) + *digit + ";";
    if (mode == "LSB" || mode == "USB") out += d.sideband_extra;
    return out;
}

// Matching is by prefix of the normalised reply. A read error such as a timeout ends the exchange
// at once rather than using the remaining tries.
std::expected<std::string, std::string> text_transact(SerialSession& s, std::string_view command,
                                                      std::string_view prefix) {
    if (auto w = s.write_text(command); !w) return std::unexpected(w.error());
    for (int i = 0; i < kTextTries; ++i) {
        auto raw = s.serial_read_reply(';');
        if (!raw) return std::unexpected(raw.error());
        std::string reply = normalise_text_reply(*raw);
        // An echo, the radio's "?;" or a late answer to something else.
        if (reply.starts_with(prefix)) return reply;
    }
    return std::unexpected(std::string(kSerialNoTextReply));
}

// Dereferences dialect().text, so it serves only dialects whose SerialDialect carries a
// TextDialect.
std::expected<SerialReading, std::string> text_poll_if(SerialSession& s) {
    auto reply = text_transact(s, "IF;", "IF");
    if (!reply) return std::unexpected(reply.error());
    return parse_if_reply(*s.dialect().text, *reply);
}

// No reply is read, so success means only that the command was written.
std::expected<void, std::string> text_set_freq(SerialSession& s, std::uint64_t hz) {
    auto cmd = text_freq_command(*s.dialect().text, hz);
    if (!cmd) return std::unexpected(cmd.error());
    return s.write_text(*cmd);
}

std::expected<void, std::string> text_set_mode(SerialSession& s, std::string_view mode) {
    auto cmd = text_mode_command(*s.dialect().text, mode);
    if (!cmd) return std::unexpected(cmd.error());
    return s.write_text(*cmd);
}

// The dialect's data_mode string is sent whole, possibly as several commands.
std::expected<void, std::string> text_set_data_mode(SerialSession& s) { return s.write_text(s.dialect().text->data_mode); }

std::expected<void, std::string> text_set_ptt(SerialSession& s, bool on) {
    return s.write_text(on ? s.dialect().text->ptt_on : s.dialect().text->ptt_off);
}

}  // namespace vx
