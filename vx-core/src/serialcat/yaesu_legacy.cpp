// The FT-817/857/897 five-byte dialect: frames of four parameters and an
// opcode, answers of a known length, two stop bits.
#include "vx/serialcat/yaesu_legacy.h"

#include "bcd.h"

namespace vx {

namespace {

// Wait after a command that gets no answer, before the next frame goes out.
constexpr auto kLegacyPause = std::chrono::milliseconds(60);

// Differs from CI-V: AM is 0x04 and FM 0x08 here, and legacy_mode_name reads each back under the
// same name.
std::optional<std::uint8_t> legacy_mode_byte(std::string_view mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "USB") return 0x01;
    if (mode == "CW") return 0x02;
    if (mode == "AM") return 0x04;
    if (mode == "FM") return 0x08;
    return std::nullopt;
}

// Keeps only the failure of a transaction whose reply bytes the caller does not need.
std::expected<void, std::string> done(const std::expected<std::vector<std::uint8_t>, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

// Opcode 0x03's five-byte answer carries the frequency in its first four bytes and the mode in the
// fifth.
std::expected<SerialReading, std::string> legacy_poll(SerialSession& s) {
    auto reply = legacy_transact(s, {0, 0, 0, 0}, 0x03, 5);
    if (!reply) return std::unexpected(reply.error());
    auto hz = legacy_freq_hz(*reply);
    if (!hz) return std::unexpected(hz.error());
    SerialReading r;
    r.freq_hz = *hz;
    r.mode = legacy_mode_name((*reply)[4]);
    if (s.tx_query()) {
        auto tx = legacy_transact(s, {0, 0, 0, 0}, 0xF7, 1);
        // Transmitting when bit 0x80 of the single byte is clear.
        if (tx) r.tx = ((*tx)[0] & 0x80) == 0;
        else s.drop_tx_query();
    }
    return r;
}

// Sent with reply length 0, so success means the frame was written and the pause has passed.
std::expected<void, std::string> legacy_set_freq(SerialSession& s, std::uint64_t hz) {
    auto bcd = legacy_freq_bcd(hz);
    if (!bcd) return std::unexpected(bcd.error());
    return done(legacy_transact(s, *bcd, 0x01, 0));
}

std::expected<void, std::string> legacy_set_mode(SerialSession& s, std::string_view mode) {
    auto b = legacy_mode_byte(mode);
    if (!b) return std::unexpected(serial_unknown_mode(mode));
    return done(legacy_transact(s, {*b, 0, 0, 0}, 0x07, 0));
}

std::expected<void, std::string> legacy_set_ptt(SerialSession& s, bool on) {
    // The radio's one-byte answer is not examined (many never send it), but
    // a command that could not be written has not keyed anything.
    LegacyFrame f = legacy_frame({0, 0, 0, 0}, on ? 0x08 : 0x88);
    if (auto w = s.write_command(f); !w) return std::unexpected(w.error());
    (void)s.read_byte();
    return {};
}

}  // namespace

// Parameters first and opcode last, five bytes in all.
LegacyFrame legacy_frame(std::array<std::uint8_t, 4> params, std::uint8_t opcode) {
    return {params[0], params[1], params[2], params[3], opcode};
}

// The frequency travels in 10 Hz steps: hz is divided by 10 and the eight remaining digits are
// packed highest pair first. 14,074,000 Hz gives 01 40 74 00, and so does 14,074,009 Hz.
std::expected<std::array<std::uint8_t, 4>, std::string> legacy_freq_bcd(std::uint64_t hz) {
    if (auto fits = serial_freq_digits(hz, 9); !fits) return std::unexpected(fits.error());
    std::uint64_t tens = hz / 10;
    std::array<std::uint8_t, 4> out{};
    for (int i = 3; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = to_bcd_pair(tens % 100);
        tens /= 100;
    }
    return out;
}

// Folds the first four bytes highest pair first, then restores the dropped digit: 01 40 74 00
// gives 1407400, times 10 is 14,074,000 Hz. A shorter span folds only the bytes it has.
std::expected<std::uint64_t, std::string> legacy_freq_hz(std::span<const std::uint8_t> bcd) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 4 && i < bcd.size(); ++i) {
        auto pair = bcd_pair(bcd[i]);
        if (!pair) return std::unexpected(std::string(kSerialGarbled));
        v = v * 100 + *pair;
    }
    return v * 10;
}

// Both 0x06 and 0x08 read as FM; unlisted bytes give "?".
std::string legacy_mode_name(std::uint8_t b) {
    switch (b) {
        case 0x00: return "LSB";
        case 0x01: return "USB";
        case 0x02: return "CW";
        case 0x03: return "CW-R";
        case 0x04: return "AM";
        case 0x06: return "FM";
        case 0x08: return "FM";
        case 0x0A: return "DATA-U";
        case 0x0C: return "PKT";
        default: return "?";
    }
}

// Reads exactly reply_len bytes, with no terminator to look for; any read failure, such as a
// timeout, fails the whole exchange.
std::expected<std::vector<std::uint8_t>, std::string> legacy_transact(SerialSession& s,
                                                                     std::array<std::uint8_t, 4> params,
                                                                     std::uint8_t opcode, std::size_t reply_len) {
    LegacyFrame f = legacy_frame(params, opcode);
    if (auto w = s.write_command(f); !w) return std::unexpected(w.error());
    std::vector<std::uint8_t> reply;
    while (reply.size() < reply_len) {
        auto b = s.read_byte();
        if (!b) return std::unexpected(b.error());
        reply.push_back(*b);
    }
    // The radio takes a moment to act on a command it does not answer.
    if (reply_len == 0) s.pause(kLegacyPause);
    return reply;
}

// Two stop bits and no CI-V address. Data mode is the set-mode opcode with byte 0x0A, which
// legacy_mode_name reads back as DATA-U.
const SerialDialect kYaesuLegacy{
    .kind = "yaesu_legacy",
    .describe = [](std::uint8_t) { return std::string("Yaesu CAT (FT-817/857/897)"); },
    .needs_civ_address = false,
    .stop_bits = 2,
    .poll = legacy_poll,
    .set_freq = legacy_set_freq,
    .set_mode = legacy_set_mode,
    .set_data_mode = [](SerialSession& s) { return done(legacy_transact(s, {0x0A, 0, 0, 0}, 0x07, 0)); },
    .set_ptt = legacy_set_ptt,
};

}  // namespace vx
