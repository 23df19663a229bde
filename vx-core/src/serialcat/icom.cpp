// Icom CI-V: every exchange is a frame to the radio's address and the
// first frame back that answers it; echoes, broadcasts and other radios'
// frames on the bus are passed over. The data-mode and transmit queries are
// optional and switch themselves off once the radio fails them.
#include "vx/serialcat/icom.h"

#include <algorithm>

#include "bcd.h"

namespace vx {

namespace {

// Echoes, broadcasts and answers to other commands each use up one of these reads; after twelve
// without a match civ_transact fails with kSerialNoReply.
constexpr int kCivTries = 12;  // frames read for one CI-V command

const char* hex_digits = "0123456789ABCDEF";

// Two upper-case hex digits, high nibble first; 0x5C gives "5C".
std::string hex2(std::uint8_t b) { return {hex_digits[b >> 4], hex_digits[b & 15]}; }

// Only the five modes serial_mode_settable accepts have a byte here; anything else makes
// civ_set_mode fail with serial_unknown_mode. The bytes agree with civ_mode_name, so a mode set
// here reads back under the same name.
std::optional<std::uint8_t> civ_mode_byte(std::string_view mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "USB") return 0x01;
    if (mode == "AM") return 0x02;
    if (mode == "CW") return 0x03;
    if (mode == "FM") return 0x05;
    return std::nullopt;
}

// Command bytes that open a frame body; civ_answer matches an answer by these same leading bytes,
// so the two-byte commands must appear whole at the front of the reply.
constexpr std::uint8_t kReadFreq[] = {0x03}, kReadMode[] = {0x04}, kSetFreq[] = {0x05}, kSetMode[] = {0x06},
                       kDataMode[] = {0x1A, 0x06}, kPtt[] = {0x1C, 0x00};

// Only the frequency read is required, and its failure ends the poll. A failed or empty mode read
// leaves r.mode unset, and the data and transmit queries are asked only while the session still
// allows them.
std::expected<SerialReading, std::string> civ_poll(SerialSession& s) {
    auto freq = civ_transact(s, kReadFreq, {});
    if (!freq) return std::unexpected(freq.error());
    auto hz = civ_freq_hz(*freq);
    if (!hz) return std::unexpected(hz.error());

    std::optional<std::uint8_t> mode;
    // An Ack comes back as an empty vector, so the emptiness check keeps front() off an empty
    // answer.
    if (auto m = civ_transact(s, kReadMode, {}); m && !m->empty()) mode = m->front();

    bool data_on = false;
    // The data flag only changes how mode bytes 0x00 and 0x01 are named in civ_mode_name.
    if (s.data_query()) {
        auto d = civ_transact(s, kDataMode, {});
        if (d && !d->empty()) data_on = d->front() != 0x00;
        else s.drop_data_query();
    }

    SerialReading r;
    r.freq_hz = *hz;
    // Without an answer r.tx keeps its default; SerialSession::status still ORs in its own keying
    // state.
    if (s.tx_query()) {
        auto t = civ_transact(s, kPtt, {});
        if (t && !t->empty()) r.tx = t->front() == 0x01;
        else s.drop_tx_query();
    }
    if (mode) r.mode = civ_mode_name(*mode, data_on);
    return r;
}

// The five BCD bytes go out as the command's data. An Ack or any data answer counts as success;
// only a refusal, no matching reply or a line error fails.
std::expected<void, std::string> civ_set_freq(SerialSession& s, std::uint64_t hz) {
    auto bcd = civ_freq_bcd(hz);
    if (!bcd) return std::unexpected(bcd.error());
    if (auto r = civ_transact(s, kSetFreq, *bcd); !r) return std::unexpected(r.error());
    return {};
}

// The second byte 0x01 is the same one civ_set_data_mode sends after its mode byte.
std::expected<void, std::string> civ_set_mode(SerialSession& s, std::string_view mode) {
    static constexpr std::uint8_t kDataOff[] = {0x00, 0x01};
    auto b = civ_mode_byte(mode);
    if (!b) return std::unexpected(serial_unknown_mode(mode));
    const std::uint8_t args[] = {*b, 0x01};
    if (auto r = civ_transact(s, kSetMode, args); !r) return std::unexpected(r.error());
    // Sideband modes leave the data sub-mode; its answer does not matter.
    if ((mode == "LSB" || mode == "USB") && s.data_query()) (void)civ_transact(s, kDataMode, kDataOff);
    return {};
}

// Selects mode byte 0x01, which civ_mode_name names USB, then turns the data sub-mode on with the
// same 1A 06 command civ_set_mode uses to turn it off. The second step is skipped once the data
// query has been dropped, and its answer is ignored.
std::expected<void, std::string> civ_set_data_mode(SerialSession& s) {
    static constexpr std::uint8_t kUsbFilter1[] = {0x01, 0x01}, kDataOn[] = {0x01, 0x01};
    if (auto r = civ_transact(s, kSetMode, kUsbFilter1); !r) return std::unexpected(r.error());
    if (s.data_query()) (void)civ_transact(s, kDataMode, kDataOn);
    return {};
}

// A refusal or a silent radio gets ptt_hint's advice appended, pointing the operator at RTS or DTR
// keying.
std::expected<void, std::string> civ_set_ptt(SerialSession& s, bool on) {
    const std::uint8_t state[] = {static_cast<std::uint8_t>(on ? 0x01 : 0x00)};
    if (auto r = civ_transact(s, kPtt, state); !r) return std::unexpected(ptt_hint(r.error()));
    return {};
}

}  // namespace

// Two FE bytes, the radio's address, the controller's, then command and data, and FD last; reading
// the frequency of radio 0x94 sends FE FE 94 kCivController 03 FD.
std::vector<std::uint8_t> civ_frame(std::uint8_t address, std::span<const std::uint8_t> cmd,
                                    std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> f = {0xFE, 0xFE, address, kCivController};
    f.insert(f.end(), cmd.begin(), cmd.end());
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0xFD);
    return f;
}

// Ten decimal digits, packed two per byte with the lowest pair first: 14,074,000 Hz becomes 00 40
// 07 14 00. 10,000,000,000 Hz or more fails in serial_freq_digits before any packing.
std::expected<std::array<std::uint8_t, 5>, std::string> civ_freq_bcd(std::uint64_t hz) {
    if (auto fits = serial_freq_digits(hz, 10); !fits) return std::unexpected(fits.error());
    std::array<std::uint8_t, 5> out{};
    for (auto& b : out) {
        b = to_bcd_pair(hz % 100);
        hz /= 100;
    }
    return out;
}

// Walks the five bytes from last to first so the highest pair is folded in first: 00 40 07 14 00
// gives 14, 1407, 140740, 14074000. Bytes past the fifth are ignored, and a nibble above 9 is
// reported as garbled.
std::expected<std::uint64_t, std::string> civ_freq_hz(std::span<const std::uint8_t> data) {
    if (data.size() < 5) return std::unexpected(std::string(kCivShortFreq));
    std::uint64_t v = 0;
    for (std::size_t i = 5; i-- > 0;) {
        auto pair = bcd_pair(data[i]);
        if (!pair) return std::unexpected(std::string(kSerialGarbled));
        v = v * 100 + *pair;
    }
    return v;
}

// Only LSB and USB have data variants; any byte not listed names itself "?".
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

// Dropping every FE byte removes the preamble however many were sent. The body then gives Refused
// for a lone FA, Ack for a lone FB, Data when it begins with the sent command, and Other for
// anything else. For example, kCivController 94 03 00 40 07 14 00 FD with cmd 03 gives Data 00 40
// 07 14 00.
CivAnswer civ_answer(std::span<const std::uint8_t> frame, std::uint8_t address, std::span<const std::uint8_t> cmd) {
    std::vector<std::uint8_t> a;
    for (std::uint8_t b : frame)
        if (b != 0xFE) a.push_back(b);
    CivAnswer out;
    // The radio's echo of our own command starts with its address; broadcasts
    // and other stations' traffic are addressed elsewhere.
    if (a.size() < 4 || a[0] != kCivController || a[1] != address) return out;
    // Skips the two addresses and leaves off the last byte, which is FD when the read ended at its
    // terminator.
    std::span<const std::uint8_t> body(a.data() + 2, a.size() - 3);  // between the addresses and FD
    if (body.size() == 1 && body[0] == 0xFA) {
        out.kind = CivAnswer::Kind::Refused;
        return out;
    }
    if (body.size() == 1 && body[0] == 0xFB) {
        out.kind = CivAnswer::Kind::Ack;
        return out;
    }
    if (body.size() >= cmd.size() && std::equal(cmd.begin(), cmd.end(), body.begin())) {
        out.kind = CivAnswer::Kind::Data;
        out.data.assign(body.begin() + static_cast<std::ptrdiff_t>(cmd.size()), body.end());
    }
    return out;
}

std::string ptt_hint(std::string_view error) { return std::string(error) + "; try RTS or DTR for PTT instead"; }

// write_command discards pending input first, so only frames sent after the command are read. Each
// read runs to the next FD. A read error such as a timeout ends the exchange at once, while an
// Other frame only costs one of the tries.
std::expected<std::vector<std::uint8_t>, std::string> civ_transact(SerialSession& s, std::span<const std::uint8_t> cmd,
                                                                  std::span<const std::uint8_t> data) {
    if (auto w = s.write_command(civ_frame(s.civ_address(), cmd, data)); !w) return std::unexpected(w.error());
    for (int i = 0; i < kCivTries; ++i) {
        auto raw = s.serial_read_reply(0xFD);
        if (!raw) return std::unexpected(raw.error());
        auto answer =
            civ_answer({reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size()}, s.civ_address(), cmd);
        switch (answer.kind) {
            case CivAnswer::Kind::Refused: return std::unexpected(std::string(kCivRefused));
            case CivAnswer::Kind::Ack: return std::vector<std::uint8_t>{};
            case CivAnswer::Kind::Data: return std::move(answer.data);
            case CivAnswer::Kind::Other: break;
        }
    }
    return std::unexpected(std::string(kSerialNoReply));
}

// Needs a CI-V address from the operator, which the description shows in hex, and runs at one stop
// bit.
const SerialDialect kIcom{
    .kind = "icom",
    .describe = [](std::uint8_t address) { return "Icom CI-V (address " + hex2(address) + ")"; },
    .needs_civ_address = true,
    .stop_bits = 1,
    .poll = civ_poll,
    .set_freq = civ_set_freq,
    .set_mode = civ_set_mode,
    .set_data_mode = civ_set_data_mode,
    .set_ptt = civ_set_ptt,
};

}  // namespace vx
