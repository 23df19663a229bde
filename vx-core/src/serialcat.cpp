/*
 * Encodes and decodes CAT traffic for five serial radio protocols: three semicolon-terminated text
 * dialects, Yaesu five-byte legacy frames and Icom CI-V frames. SerialSession owns the SerialLine
 * and picks the encoding from protocol_ in each public call. Every command goes out through
 * write_command, which first drops pending input. Replies are then read by the text, legacy or
 * CI-V transact helper, which skips unrelated replies for a bounded number of reads. data_query_
 * and tx_query_ switch off an optional query for the rest of the session once it fails. last_ptt_
 * carries RTS/DTR keying into status().
 */
#include "vx/serialcat.h"

#include <algorithm>
#include <charconv>

#include "vx/text.h"

namespace vx {

namespace {

// serial_read_reply reports a reply as garbled once it grows past this many bytes without its
// terminator.
constexpr std::size_t kMaxReply = 256;  // bytes before the terminator
constexpr int kTextTries = 8;           // replies read for one text command
constexpr int kCivTries = 12;           // frames read for one CI-V command
// Slept after legacy commands that expect no answer.
constexpr auto kLegacyPause = std::chrono::milliseconds(60);

// Icom and YaesuLegacy are binary protocols and take the other branches in the session methods.
bool is_text(SerialProtocol p) {
    return p == SerialProtocol::Kenwood || p == SerialProtocol::Elecraft || p == SerialProtocol::Yaesu;
}

// substr clamps, so a string shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

const char* hex_digits = "0123456789ABCDEF";

// Upper-case pair of hex digits, for example 0xA4 gives "A4".
std::string hex2(std::uint8_t b) { return {hex_digits[b >> 4], hex_digits[b & 15]}; }

// Zero-padded decimal of `width` digits, or the refusal when it needs more.
std::expected<std::string, std::string> fixed_digits(std::uint64_t hz, int width) {
    // limit is 10^width. For width 9 that is 1000000000, so 1000000000 Hz is refused ("at most
    // 999999999 Hz") while 7074000 becomes "007074000".
    std::uint64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (hz >= limit)
        return std::unexpected("cannot tune to " + std::to_string(hz) +
                               " Hz: the radio's commands can set at most " + std::to_string(limit - 1) + " Hz");
    std::string digits = std::to_string(hz);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// The mode digit shared by the three text dialects and the accepted names.
std::optional<char> text_mode_digit(std::string_view mode) {
    // Uses the same five names as legacy_mode_byte and civ_mode_byte, so a name it accepts always
    // has a byte in both of those tables.
    if (mode == "LSB") return '1';
    if (mode == "USB") return '2';
    if (mode == "CW") return '3';
    if (mode == "FM") return '4';
    if (mode == "AM") return '5';
    return std::nullopt;
}

std::string unknown_mode(std::string_view mode) { return "unknown mode " + std::string(mode); }

// Two BCD digits; nothing when a nibble is above 9.
std::optional<std::uint64_t> bcd_pair(std::uint8_t b) {
    // For example 0x47 gives 47, while 0x4A gives nothing.
    std::uint8_t hi = b >> 4, lo = b & 15;
    if (hi > 9 || lo > 9) return std::nullopt;
    return hi * 10u + lo;
}

std::uint8_t to_bcd_pair(std::uint64_t two_digits) {
    // Expects a value below 100; 74 becomes 0x74.
    return static_cast<std::uint8_t>(((two_digits / 10) << 4) | (two_digits % 10));
}

}  // namespace

std::optional<SerialProtocol> serial_protocol_for(std::string_view kind) {
    // Only exact lower-case names match; anything else, including "Icom", gives nothing.
    if (kind == "icom") return SerialProtocol::Icom;
    if (kind == "kenwood") return SerialProtocol::Kenwood;
    if (kind == "elecraft") return SerialProtocol::Elecraft;
    if (kind == "yaesu") return SerialProtocol::Yaesu;
    if (kind == "yaesu_legacy") return SerialProtocol::YaesuLegacy;
    return std::nullopt;
}

PttMethod ptt_method_for(std::string_view serial_ptt) {
    // Any other text, including empty or "RTS", falls back to CAT keying.
    if (serial_ptt == "rts") return PttMethod::Rts;
    if (serial_ptt == "dtr") return PttMethod::Dtr;
    return PttMethod::Cat;
}

std::string serial_describe(SerialProtocol p, std::uint8_t civ_address) {
    switch (p) {
        case SerialProtocol::Icom: return "Icom CI-V (address " + hex2(civ_address) + ")";
        case SerialProtocol::Kenwood: return "Kenwood CAT";
        case SerialProtocol::Elecraft: return "Elecraft CAT";
        case SerialProtocol::Yaesu: return "Yaesu CAT";
        case SerialProtocol::YaesuLegacy: return "Yaesu CAT (FT-817/857/897)";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::optional<std::uint8_t> parse_civ_address(std::string_view text) {
    // Accepts hex with an optional "0x"/"0X" prefix, "h" suffix or '+', so "0x94", "94h" and "094"
    // all give 0x94.
    std::string_view s = trim_ws(text);
    while (starts_with(s, "0x")) s.remove_prefix(2);
    while (starts_with(s, "0X")) s.remove_prefix(2);
    while (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
        // Checked after every digit, so an overlong string stops as soon as it passes 0xFF.
        if (v > 0xFF) return std::nullopt;
    }
    // 0x00, values above 0xEF and the controller's own address are refused.
    if (v < 0x01 || v > 0xEF || v == kCivController) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// ------------------------------------------------------------ text dialects

std::string normalise_text_reply(std::string_view bytes) {
    // For example "FA00014074000;" becomes "FA00014074000".
    std::string text = utf8_lossy(bytes);
    std::string_view t = trim_ws(text);
    while (!t.empty() && t.back() == ';') t.remove_suffix(1);
    return std::string(t);
}

std::expected<std::uint64_t, std::string> read_text_freq(std::string_view field, std::string_view reply) {
    std::string_view s = trim_ws(field);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    // Only ASCII digits are accepted, and an empty field fails. A value beyond uint64 makes
    // from_chars report out of range, which gives the same error, quoting the whole reply.
    bool digits = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto [end, ec] = digits ? std::from_chars(s.data(), s.data() + s.size(), v)
                            : std::from_chars_result{s.data(), std::errc::invalid_argument};
    if (ec != std::errc() || end != s.data() + s.size())
        return std::unexpected("bad frequency in reply: " + std::string(reply));
    return v;
}

std::expected<SerialReading, std::string> parse_if_reply(SerialProtocol p, std::string_view reply) {
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(reply[i]) & 0xC0) == 0x80; };
    // The layout read here is: frequency in bytes 2 to 12, transmit flag at 28, mode at 29. So 30
    // bytes are needed. A multi-byte character running past the frequency field into byte 13 also
    // rejects the reply.
    if (reply.size() < 30 || continuation(13)) return std::unexpected("unexpected reply to IF: " + std::string(reply));
    auto hz = read_text_freq(reply.substr(2, 11), reply);
    if (!hz) return std::unexpected(hz.error());
    SerialReading r;
    r.freq_hz = *hz;
    r.tx = reply[28] == '1';
    // A multi-byte character at 29 is no digit: its lead byte maps to "?".
    r.mode = text_mode_name(p, static_cast<unsigned char>(reply[29]));
    return r;
}

std::string text_mode_name(SerialProtocol p, char32_t c) {
    // Yaesu has its own table up to 'E'. Kenwood and Elecraft share the second table, differing
    // only for '6' and '9'. Any code point without an entry, including a non-ASCII one, gives "?".
    if (p == SerialProtocol::Yaesu) {
        switch (c) {
            case '1': return "LSB";
            case '2': return "USB";
            case '3': return "CW";
            case '4': return "FM";
            case '5': return "AM";
            case '6': return "RTTY-L";
            case '7': return "CW-R";
            case '8': return "DATA-L";
            case '9': return "RTTY-U";
            case 'A': return "DATA-FM";
            case 'B': return "FM-N";
            case 'C': return "DATA-U";
            case 'D': return "AM-N";
            case 'E': return "C4FM";
            default: return "?";
        }
    }
    const bool elecraft = p == SerialProtocol::Elecraft;
    switch (c) {
        case '1': return "LSB";
        case '2': return "USB";
        case '3': return "CW";
        case '4': return "FM";
        case '5': return "AM";
        case '6': return elecraft ? "DATA-U" : "RTTY";
        case '7': return "CW-R";
        case '9': return elecraft ? "DATA-L" : "RTTY-R";
        default: return "?";
    }
}

std::expected<std::string, std::string> text_freq_command(SerialProtocol p, std::uint64_t hz) {
    // Yaesu takes 9 digits and the others 11. So 14074000 Hz gives "FA014074000;" on Yaesu and
    // "FA00014074000;" on Kenwood. Too large a value returns the fixed_digits refusal unchanged.
    auto digits = fixed_digits(hz, p == SerialProtocol::Yaesu ? 9 : 11);
    if (!digits) return digits;
    return "FA" + *digits + ";";
}

std::expected<std::string, std::string> text_mode_command(SerialProtocol p, std::string_view mode) {
    auto d = text_mode_digit(mode);
    if (!d) return std::unexpected(unknown_mode(mode));
    // For example "USB" gives "MD2;DA0;" on Kenwood, "MD2;" on Elecraft and "MD02;" on Yaesu. A
    // binary protocol gets the unknown-mode error.
    switch (p) {
        case SerialProtocol::Kenwood: {
            std::string out = std::string("MD") + *d + ";";
            // Leave the data sub-mode, which a later USB would keep otherwise.
            if (mode == "LSB" || mode == "USB") out += "DA0;";
            return out;
        }
        case SerialProtocol::Elecraft: return std::string("MD") + *d + ";";
        case SerialProtocol::Yaesu: return std::string("MD0") + *d + ";";
        default: return std::unexpected(unknown_mode(mode));
    }
}

std::string text_data_mode_command(SerialProtocol p) {
    // The default covers Yaesu, whose reply digit 'C' text_mode_name reads back as DATA-U.
    // Elecraft's MD6 likewise reads back as DATA-U.
    switch (p) {
        case SerialProtocol::Kenwood: return "MD2;DA1;";
        case SerialProtocol::Elecraft: return "MD6;DT0;";
        default: return "MD0C;";
    }
}

std::string text_ptt_command(SerialProtocol p, bool on) {
    if (p == SerialProtocol::Yaesu) return on ? "TX1;" : "TX0;";
    return on ? "TX;" : "RX;";
}

// ------------------------------------------------ Yaesu five-byte frames

LegacyFrame legacy_frame(std::array<std::uint8_t, 4> params, std::uint8_t opcode) {
    // The four parameter bytes come first and the opcode last; a frequency read is {0,0,0,0} with
    // opcode 0x03.
    return {params[0], params[1], params[2], params[3], opcode};
}

std::expected<std::array<std::uint8_t, 4>, std::string> legacy_freq_bcd(std::uint64_t hz) {
    if (auto fits = fixed_digits(hz, 9); !fits) return std::unexpected(fits.error());
    // The units digit is dropped and eight digits are packed most significant first. 14074000 Hz
    // gives tens 1407400 and bytes {0x01, 0x40, 0x74, 0x00}; 14074005 Hz packs the same.
    std::uint64_t tens = hz / 10;
    std::array<std::uint8_t, 4> out{};
    for (int i = 3; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = to_bcd_pair(tens % 100);
        tens /= 100;
    }
    return out;
}

std::expected<std::uint64_t, std::string> legacy_freq_hz(std::span<const std::uint8_t> bcd) {
    std::uint64_t v = 0;
    // Uses at most the first four bytes, so the mode byte of a five-byte reply is ignored. A
    // shorter span yields a shorter number rather than an error.
    for (std::size_t i = 0; i < 4 && i < bcd.size(); ++i) {
        auto pair = bcd_pair(bcd[i]);
        if (!pair) return std::unexpected(std::string(kSerialGarbled));
        v = v * 100 + *pair;
    }
    // {0x01, 0x40, 0x74, 0x00} gives 1407400 × 10 = 14074000 Hz.
    return v * 10;
}

std::string legacy_mode_name(std::uint8_t b) {
    switch (b) {
        case 0x00: return "LSB";
        case 0x01: return "USB";
        case 0x02: return "CW";
        case 0x03: return "CW-R";
        case 0x04: return "AM";
        // Both 0x06 and 0x08 report FM; legacy_mode_byte sends 0x08.
        case 0x06: return "FM";
        case 0x08: return "FM";
        case 0x0A: return "DATA-U";
        case 0x0C: return "PKT";
        default: return "?";
    }
}

namespace {

std::optional<std::uint8_t> legacy_mode_byte(std::string_view mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "USB") return 0x01;
    if (mode == "CW") return 0x02;
    if (mode == "AM") return 0x04;
    if (mode == "FM") return 0x08;
    return std::nullopt;
}

std::optional<std::uint8_t> civ_mode_byte(std::string_view mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "USB") return 0x01;
    if (mode == "AM") return 0x02;
    if (mode == "CW") return 0x03;
    if (mode == "FM") return 0x05;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- Icom CI-V

std::vector<std::uint8_t> civ_frame(std::uint8_t address, std::span<const std::uint8_t> cmd,
                                    std::span<const std::uint8_t> data) {
    // Layout: FE FE, radio address, controller address, command bytes, data, FD.
    std::vector<std::uint8_t> f = {0xFE, 0xFE, address, kCivController};
    f.insert(f.end(), cmd.begin(), cmd.end());
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0xFD);
    return f;
}

std::expected<std::array<std::uint8_t, 5>, std::string> civ_freq_bcd(std::uint64_t hz) {
    if (auto fits = fixed_digits(hz, 10); !fits) return std::unexpected(fits.error());
    std::array<std::uint8_t, 5> out{};
    // Least significant pair first, ten digits. 14074000 Hz gives {0x00, 0x40, 0x07, 0x14, 0x00}.
    for (auto& b : out) {
        b = to_bcd_pair(hz % 100);
        hz /= 100;
    }
    return out;
}

std::expected<std::uint64_t, std::string> civ_freq_hz(std::span<const std::uint8_t> data) {
    if (data.size() < 5) return std::unexpected(std::string(kCivShortFreq));
    std::uint64_t v = 0;
    // Walks the first five bytes from last to first, so {0x00, 0x40, 0x07, 0x14, 0x00} gives
    // 14074000. Bytes beyond the fifth are ignored.
    for (std::size_t i = 5; i-- > 0;) {
        auto pair = bcd_pair(data[i]);
        if (!pair) return std::unexpected(std::string(kSerialGarbled));
        v = v * 100 + *pair;
    }
    return v;
}

std::string civ_mode_name(std::uint8_t b, bool data_on) {
    switch (b) {
        case 0x00: return data_on ? "DATA-L" : "LSB";
        case 0x01: return data_on ? "DATA-U" : "USB";
        case 0x02: return "AM";
        case 0x03: return "CW";
        case 0x04: return "RTTY";
        case 0x05: return "FM";
        case 0x06: return "WFM";
        case 0x07: return "CW-R";
        case 0x08: return "RTTY-R";
        case 0x17: return "DV";
        default: return "?";
    }
}

CivAnswer civ_answer(std::span<const std::uint8_t> frame, std::uint8_t address, std::span<const std::uint8_t> cmd) {
    std::vector<std::uint8_t> a;
    // Every FE byte is dropped, not only the preamble, so a[0] and a[1] are the two address bytes.
    for (std::uint8_t b : frame)
        if (b != 0xFE) a.push_back(b);
    CivAnswer out;
    // The radio's echo of our own command starts with its address; broadcasts
    // and other stations' traffic are addressed elsewhere.
    if (a.size() < 4 || a[0] != kCivController || a[1] != address) return out;
    // Assumes the last byte is the terminator, as serial_read_reply's FD-ended frames are.
    std::span<const std::uint8_t> body(a.data() + 2, a.size() - 3);  // between the addresses and FD
    if (body.size() == 1 && body[0] == 0xFA) {
        out.kind = CivAnswer::Kind::Refused;
        return out;
    }
    if (body.size() == 1 && body[0] == 0xFB) {
        out.kind = CivAnswer::Kind::Ack;
        return out;
    }
    // A reply whose body starts with the sent command bytes is data. With cmd {0x03}, the body 03
    // 00 40 07 14 00 yields data {00 40 07 14 00}. Anything else returns without a kind set here.
    if (body.size() >= cmd.size() && std::equal(cmd.begin(), cmd.end(), body.begin())) {
        out.kind = CivAnswer::Kind::Data;
        out.data.assign(body.begin() + static_cast<std::ptrdiff_t>(cmd.size()), body.end());
    }
    return out;
}

std::string ptt_hint(std::string_view error) { return std::string(error) + "; try RTS or DTR for PTT instead"; }

// ------------------------------------------------------------- the exchanges

std::string serial_error_text(const LineError& e) {
    switch (e.kind) {
        // Timeouts and a closed port get fixed messages; other line errors keep their own text.
        case LineError::Kind::TimedOut: return kSerialNoReply;
        case LineError::Kind::Closed: return kSerialClosed;
        case LineError::Kind::Other: break;
    }
    return "serial port: " + e.text;
}

SerialSession::SerialSession(std::unique_ptr<SerialLine> line, SerialProtocol protocol, std::uint8_t civ_address,
                             PttMethod ptt_method)
    : line_(std::move(line)), protocol_(protocol), civ_address_(civ_address), ptt_method_(ptt_method) {}

std::expected<void, std::string> SerialSession::write_command(std::span<const std::uint8_t> bytes) {
    // Drops stale input so an earlier command's late reply is not taken as this command's answer.
    if (auto d = line_->discard_input(); !d) return std::unexpected(serial_error_text(d.error()));
    if (auto w = line_->write_all(bytes); !w) return std::unexpected(serial_error_text(w.error()));
    return {};
}

std::expected<void, std::string> SerialSession::write_text(std::string_view text) {
    return write_command({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::expected<std::string, std::string> SerialSession::serial_read_reply(std::uint8_t terminator) {
    std::string buf;
    // The terminator is kept in the returned string. A read failure such as a timeout ends the
    // reply at once.
    for (;;) {
        auto b = line_->read_byte();
        if (!b) return std::unexpected(serial_error_text(b.error()));
        buf.push_back(static_cast<char>(*b));
        if (*b == terminator) return buf;
        if (buf.size() > kMaxReply) return std::unexpected(std::string(kSerialGarbled));
    }
}

std::expected<std::string, std::string> SerialSession::serial_transact(std::string_view command,
                                                                       std::string_view prefix) {
    if (auto w = write_text(command); !w) return std::unexpected(w.error());
    // Each read that fails returns its error at once. Only well-formed replies with the wrong
    // prefix use up the eight tries.
    for (int i = 0; i < kTextTries; ++i) {
        auto raw = serial_read_reply(';');
        if (!raw) return std::unexpected(raw.error());
        std::string reply = normalise_text_reply(*raw);
        // An echo, the radio's "?;" or a late answer to something else.
        if (starts_with(reply, prefix)) return reply;
    }
    return std::unexpected(std::string(kSerialNoTextReply));
}

std::expected<std::vector<std::uint8_t>, std::string> SerialSession::yaesu_legacy_transact(
    std::array<std::uint8_t, 4> params, std::uint8_t opcode, std::size_t reply_len) {
    LegacyFrame f = legacy_frame(params, opcode);
    if (auto w = write_command(f); !w) return std::unexpected(w.error());
    std::vector<std::uint8_t> reply;
    // Legacy replies have no terminator, so exactly reply_len bytes are read.
    while (reply.size() < reply_len) {
        auto b = line_->read_byte();
        if (!b) return std::unexpected(serial_error_text(b.error()));
        reply.push_back(*b);
    }
    // The radio takes a moment to act on a command it does not answer.
    if (reply_len == 0) line_->pause(kLegacyPause);
    return reply;
}

std::expected<std::vector<std::uint8_t>, std::string> SerialSession::civ_transact(std::span<const std::uint8_t> cmd,
                                                                                 std::span<const std::uint8_t> data) {
    if (auto w = write_command(civ_frame(civ_address_, cmd, data)); !w) return std::unexpected(w.error());
    // Echoes and frames for other stations are skipped. FA becomes an error, FB an empty result,
    // and a matching data frame its payload.
    for (int i = 0; i < kCivTries; ++i) {
        auto raw = serial_read_reply(0xFD);
        if (!raw) return std::unexpected(raw.error());
        auto answer = civ_answer({reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size()}, civ_address_, cmd);
        switch (answer.kind) {
            case CivAnswer::Kind::Refused: return std::unexpected(std::string(kCivRefused));
            case CivAnswer::Kind::Ack: return std::vector<std::uint8_t>{};
            case CivAnswer::Kind::Data: return std::move(answer.data);
            case CivAnswer::Kind::Other: break;
        }
    }
    return std::unexpected(std::string(kSerialNoReply));
}

std::expected<SerialReading, std::string> SerialSession::civ_poll_state() {
    static constexpr std::uint8_t kFreq[] = {0x03}, kMode[] = {0x04}, kData[] = {0x1A, 0x06}, kTx[] = {0x1C, 0x00};
    // Only the frequency is required. A missing mode leaves r.mode untouched, and a failed or
    // empty data or transmit query disables that query for later polls.
    auto freq = civ_transact(kFreq, {});
    if (!freq) return std::unexpected(freq.error());
    auto hz = civ_freq_hz(*freq);
    if (!hz) return std::unexpected(hz.error());

    std::optional<std::uint8_t> mode;
    if (auto m = civ_transact(kMode, {}); m && !m->empty()) mode = m->front();

    bool data_on = false;
    // data_on is fetched before the mode name is built, because it turns LSB/USB into
    // DATA-L/DATA-U.
    if (data_query_) {
        auto d = civ_transact(kData, {});
        if (d && !d->empty()) data_on = d->front() != 0x00;
        else data_query_ = false;
    }

    SerialReading r;
    r.freq_hz = *hz;
    if (tx_query_) {
        auto t = civ_transact(kTx, {});
        if (t && !t->empty()) r.tx = t->front() == 0x01;
        else tx_query_ = false;
    }
    if (mode) r.mode = civ_mode_name(*mode, data_on);
    return r;
}

std::expected<SerialReading, std::string> SerialSession::serial_poll() {
    switch (protocol_) {
        case SerialProtocol::Icom: return civ_poll_state();
        case SerialProtocol::Kenwood:
        case SerialProtocol::Elecraft: {
            auto reply = serial_transact("IF;", "IF");
            if (!reply) return std::unexpected(reply.error());
            return parse_if_reply(protocol_, *reply);
        }
        case SerialProtocol::Yaesu: {
            auto fa = serial_transact("FA;", "FA");
            if (!fa) return std::unexpected(fa.error());
            // "FA014074000" yields the field "014074000" and 14074000 Hz.
            auto hz = read_text_freq(std::string_view(*fa).substr(2), *fa);
            if (!hz) return std::unexpected(hz.error());
            SerialReading r;
            r.freq_hz = *hz;
            // The mode is optional: a radio that does not answer MD0 still tunes.
            if (auto md = serial_transact("MD0;", "MD0"); md && md->size() > 3) {
                // Decodes the character after "MD0", so "MD02" gives USB. An undecodable byte
                // becomes U+FFFD, which maps to "?".
                auto step = utf8_step(*md, 3);
                r.mode = text_mode_name(protocol_, step.ok ? step.cp : U'\uFFFD');
            }
            if (tx_query_) {
                auto tx = serial_transact("TX;", "TX");
                // "TX0" means receive; any other third character means transmit; a bare "TX"
                // counts as receive.
                if (tx) r.tx = tx->size() > 2 && (*tx)[2] != '0';
                else tx_query_ = false;
            }
            return r;
        }
        case SerialProtocol::YaesuLegacy: {
            // Opcode 0x03 answers with four BCD frequency bytes and then the mode byte.
            auto reply = yaesu_legacy_transact({0, 0, 0, 0}, 0x03, 5);
            if (!reply) return std::unexpected(reply.error());
            auto hz = legacy_freq_hz(*reply);
            if (!hz) return std::unexpected(hz.error());
            SerialReading r;
            r.freq_hz = *hz;
            r.mode = legacy_mode_name((*reply)[4]);
            if (tx_query_) {
                auto tx = yaesu_legacy_transact({0, 0, 0, 0}, 0xF7, 1);
                // Bit 7 of the status byte clear is taken as transmitting.
                if (tx) r.tx = ((*tx)[0] & 0x80) == 0;
                else tx_query_ = false;
            }
            return r;
        }
    }
    // Reached only for a protocol value outside the listed cases.
    return std::unexpected(std::string(kSerialNoReply));
}

std::expected<void, std::string> SerialSession::serial_set_freq(std::uint64_t hz) {
    // Text commands are written without reading any answer. Legacy ones wait kLegacyPause. CI-V
    // waits for the radio's acknowledgement or refusal.
    if (is_text(protocol_)) {
        auto cmd = text_freq_command(protocol_, hz);
        if (!cmd) return std::unexpected(cmd.error());
        return write_text(*cmd);
    }
    if (protocol_ == SerialProtocol::YaesuLegacy) {
        auto bcd = legacy_freq_bcd(hz);
        if (!bcd) return std::unexpected(bcd.error());
        auto r = yaesu_legacy_transact(*bcd, 0x01, 0);
        if (!r) return std::unexpected(r.error());
        return {};
    }
    auto bcd = civ_freq_bcd(hz);
    if (!bcd) return std::unexpected(bcd.error());
    static constexpr std::uint8_t kSetFreq[] = {0x05};
    auto r = civ_transact(kSetFreq, *bcd);
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> SerialSession::serial_set_mode(std::string_view mode) {
    // Checked first for every protocol, so the later legacy_mode_byte and civ_mode_byte
    // dereferences always have a value.
    if (!text_mode_digit(mode)) return std::unexpected(unknown_mode(mode));
    if (is_text(protocol_)) {
        auto cmd = text_mode_command(protocol_, mode);
        if (!cmd) return std::unexpected(cmd.error());
        return write_text(*cmd);
    }
    if (protocol_ == SerialProtocol::YaesuLegacy) {
        auto r = yaesu_legacy_transact({*legacy_mode_byte(mode), 0, 0, 0}, 0x07, 0);
        if (!r) return std::unexpected(r.error());
        return {};
    }
    static constexpr std::uint8_t kSetMode[] = {0x06}, kDataMode[] = {0x1A, 0x06}, kDataOff[] = {0x00, 0x01};
    // The mode byte followed by 0x01.
    const std::uint8_t args[] = {*civ_mode_byte(mode), 0x01};
    if (auto r = civ_transact(kSetMode, args); !r) return std::unexpected(r.error());
    // Sideband modes leave the data sub-mode; its answer does not matter.
    if ((mode == "LSB" || mode == "USB") && data_query_) (void)civ_transact(kDataMode, kDataOff);
    return {};
}

std::expected<void, std::string> SerialSession::serial_set_data_mode() {
    if (is_text(protocol_)) return write_text(text_data_mode_command(protocol_));
    if (protocol_ == SerialProtocol::YaesuLegacy) {
        // Mode byte 0x0A, which legacy_mode_name reads back as DATA-U.
        auto r = yaesu_legacy_transact({0x0A, 0, 0, 0}, 0x07, 0);
        if (!r) return std::unexpected(r.error());
        return {};
    }
    static constexpr std::uint8_t kSetMode[] = {0x06}, kDataMode[] = {0x1A, 0x06}, kUsbFilter1[] = {0x01, 0x01},
                                  kDataOn[] = {0x01, 0x01};
    if (auto r = civ_transact(kSetMode, kUsbFilter1); !r) return std::unexpected(r.error());
    // When the data query has been disabled, the radio is left in plain USB; the sub-mode
    // command's outcome is ignored either way.
    if (data_query_) (void)civ_transact(kDataMode, kDataOn);
    return {};
}

std::expected<void, std::string> SerialSession::serial_set_ptt(bool on) {
    if (is_text(protocol_)) return write_text(text_ptt_command(protocol_, on));
    if (protocol_ == SerialProtocol::YaesuLegacy) {
        // The radio's one-byte answer is not examined (many never send it),
        // but a command that could not be written has not keyed anything.
        LegacyFrame f = legacy_frame({0, 0, 0, 0}, on ? 0x08 : 0x88);
        if (auto w = write_command(f); !w) return std::unexpected(w.error());
        (void)line_->read_byte();
        return {};
    }
    static constexpr std::uint8_t kPtt[] = {0x1C, 0x00};
    const std::uint8_t state[] = {static_cast<std::uint8_t>(on ? 0x01 : 0x00)};
    // A CI-V failure carries a hint to use RTS or DTR keying instead.
    if (auto r = civ_transact(kPtt, state); !r) return std::unexpected(ptt_hint(r.error()));
    return {};
}

std::expected<SerialReading, std::string> SerialSession::status() {
    auto r = serial_poll();
    if (!r) return r;
    // Keying by RTS or DTR is reported even when the radio's own answer shows receive.
    r->tx = r->tx || last_ptt_;
    return r;
}

std::expected<void, std::string> SerialSession::set_ptt(bool on) {
    // A failed RTS or DTR change leaves last_ptt_ as it was.
    switch (ptt_method_) {
        case PttMethod::Rts:
            if (auto r = line_->set_rts(on); !r) return std::unexpected("RTS: " + r.error());
            last_ptt_ = on;
            return {};
        case PttMethod::Dtr:
            if (auto r = line_->set_dtr(on); !r) return std::unexpected("DTR: " + r.error());
            last_ptt_ = on;
            return {};
        case PttMethod::Cat: break;
    }
    if (auto r = serial_set_ptt(on); !r) return r;
    // The radio's own report shows the transmit state from now on.
    last_ptt_ = false;
    return {};
}

}  // namespace vx
