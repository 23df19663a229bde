// The session that runs a dialect's table over a line, and what every
// dialect shares: the settable modes, frequency fields, CI-V addresses and
// the operator's texts for port errors.
#include "vx/serialcat.h"

#include "vx/text.h"

namespace vx {

namespace {

// serial_read_reply fails as garbled once a reply passes this many bytes without its terminator.
constexpr std::size_t kMaxReply = 256;  // bytes before the terminator

// substr clamps to s's length, so a shorter s simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Only the exact lower-case words select a control line; any other text, the empty string
// included, keys by CAT command.
PttMethod ptt_method_for(std::string_view serial_ptt) {
    if (serial_ptt == "rts") return PttMethod::Rts;
    if (serial_ptt == "dtr") return PttMethod::Dtr;
    return PttMethod::Cat;
}

// Digits are always read as hex, with or without the 0x prefix or h suffix: "94", "0x94" and "94h"
// all give 0x94. Surrounding whitespace is trimmed first.
std::optional<std::uint8_t> parse_civ_address(std::string_view text) {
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
        // Checked after each digit, so "1FF" stops at 0x1FF instead of growing further.
        if (v > 0xFF) return std::nullopt;
    }
    // E0 is the controller's own address.
    if (v < 0x01 || v > 0xEF || v == 0xE0) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Every dialect's mode table has a code for these same five names; any other mode is refused
// before a dialect sees it.
bool serial_mode_settable(std::string_view mode) {
    return mode == "LSB" || mode == "USB" || mode == "CW" || mode == "AM" || mode == "FM";
}

std::string serial_unknown_mode(std::string_view mode) { return "unknown mode " + std::string(mode); }

// Zero-pads hz to exactly width digits and fails when it needs more. Width 11 turns 14,074,000
// into "00014074000", and width 9 allows at most 999,999,999 Hz.
std::expected<std::string, std::string> serial_freq_digits(std::uint64_t hz, int width) {
    std::uint64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (hz >= limit)
        return std::unexpected("cannot tune to " + std::to_string(hz) +
                               " Hz: the radio's commands can set at most " + std::to_string(limit - 1) + " Hz");
    std::string digits = std::to_string(hz);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// Timeouts, a closed port and a stop get the shared fixed texts; any other line error keeps its
// own text behind a "serial port: " prefix.
std::string serial_error_text(const LineError& e) {
    switch (e.kind) {
        case LineError::Kind::TimedOut: return kSerialNoReply;
        case LineError::Kind::Closed: return kSerialClosed;
        case LineError::Kind::Stopped: return kSerialStopped;
        case LineError::Kind::Other: break;
    }
    return "serial port: " + e.text;
}

// ------------------------------------------------------------ the session

SerialSession::SerialSession(std::unique_ptr<SerialLine> line, const SerialDialect& dialect,
                             std::uint8_t civ_address, PttMethod ptt_method)
    : line_(std::move(line)), dialect_(&dialect), civ_address_(civ_address), ptt_method_(ptt_method) {}

// Pending input is discarded before writing, so a stale reply to an earlier command cannot be read
// as the answer to this one.
std::expected<void, std::string> SerialSession::write_command(std::span<const std::uint8_t> bytes) {
    if (auto d = line_->discard_input(); !d) return std::unexpected(serial_error_text(d.error()));
    if (auto w = line_->write_all(bytes); !w) return std::unexpected(serial_error_text(w.error()));
    return {};
}

std::expected<void, std::string> SerialSession::write_text(std::string_view text) {
    return write_command({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::expected<std::uint8_t, std::string> SerialSession::read_byte() {
    auto b = line_->read_byte();
    if (!b) return std::unexpected(serial_error_text(b.error()));
    return *b;
}

// Collects bytes up to and including the terminator, which stays at the end of the returned
// string.
std::expected<std::string, std::string> SerialSession::serial_read_reply(std::uint8_t terminator) {
    std::string buf;
    for (;;) {
        auto b = read_byte();
        if (!b) return std::unexpected(b.error());
        buf.push_back(static_cast<char>(*b));
        if (*b == terminator) return buf;
        if (buf.size() > kMaxReply) return std::unexpected(std::string(kSerialGarbled));
    }
}

std::expected<SerialReading, std::string> SerialSession::serial_poll() { return dialect_->poll(*this); }

std::expected<void, std::string> SerialSession::serial_set_freq(std::uint64_t hz) {
    return dialect_->set_freq(*this, hz);
}

// Modes are screened here, so a dialect's set_mode sees only the five settable names.
std::expected<void, std::string> SerialSession::serial_set_mode(std::string_view mode) {
    if (!serial_mode_settable(mode)) return std::unexpected(serial_unknown_mode(mode));
    return dialect_->set_mode(*this, mode);
}

std::expected<void, std::string> SerialSession::serial_set_data_mode() { return dialect_->set_data_mode(*this); }

std::expected<void, std::string> SerialSession::serial_set_ptt(bool on) { return dialect_->set_ptt(*this, on); }

// last_ptt_ is true only after RTS or DTR keyed the radio, a state the radio's own report may not
// show.
std::expected<SerialReading, std::string> SerialSession::status() {
    auto r = serial_poll();
    if (!r) return r;
    r->tx = r->tx || last_ptt_;
    return r;
}

// last_ptt_ changes only after the control line was set, so a failed RTS or DTR call leaves the
// earlier state.
std::expected<void, std::string> SerialSession::set_ptt(bool on) {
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
