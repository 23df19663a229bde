// Serial CAT: a transceiver on a serial port speaking one of several command
// dialects. Each dialect is one table (SerialDialect) of its exchanges and
// what the back end must know of it, in a file of its own under
// src/serialcat/; the session runs the table chosen once, when the radio is
// configured, over an abstract line. The port itself (opening, locking, the
// operating system) lives in the program.
//
// The dialects and their encoders: vx/serialcat/text.h (Kenwood, Elecraft and
// Yaesu text words ended by ";"), vx/serialcat/yaesu_legacy.h (FT-817/857/897
// five-byte frames), vx/serialcat/icom.h (CI-V frames).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// How the transmitter is keyed: by a command of the dialect, or a modem line.
enum class PttMethod : std::uint8_t { Cat = 0, Rts = 1, Dtr = 2 };

// Exactly "rts" or "dtr" select that line; anything else keys by CAT.
PttMethod ptt_method_for(std::string_view serial_ptt);

// The operator's CI-V address text ("94", "0x94", "94h"): 01..EF except E0.
std::optional<std::uint8_t> parse_civ_address(std::string_view text);

inline constexpr const char* kSerialNoReply = "no reply from the radio (check the port, speed and CI-V address)";
inline constexpr const char* kSerialNoTextReply = "no reply from the radio (check the port and speed)";
inline constexpr const char* kSerialGarbled = "garbled reply from the radio";
inline constexpr const char* kSerialClosed = "the serial port closed";
inline constexpr const char* kSerialStopped = "the radio connection was ended";

// One poll of the radio: mode text ("?" for a code no table knows, empty when
// the radio did not say), dial frequency, and the transmit flag.
struct SerialReading {
    std::string mode;
    std::uint64_t freq_hz = 0;
    bool tx = false;
    bool operator==(const SerialReading&) const = default;
};

// The modes an operator sets by name: LSB, USB, CW, AM and FM.
bool serial_mode_settable(std::string_view mode);
std::string serial_unknown_mode(std::string_view mode);

// Zero-padded decimal of `width` digits, or the refusal when it needs more:
// a frequency cut to fit the radio's field would tune elsewhere.
std::expected<std::string, std::string> serial_freq_digits(std::uint64_t hz, int width);

// ------------------------------------------------------------- the line

// A port error as the line reports it.
struct LineError {
    enum class Kind {
        TimedOut,
        Closed,
        Stopped,  // the connection's stop signal ended the wait
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;  // the system's or library's own words, for Other
};

// The operator's sentence for a port error.
std::string serial_error_text(const LineError& e);

// The serial line to the radio, as the exchanges need it. Reads wait at most
// the port's read time-out, and end at once when the connection is stopped.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Drops whatever the radio sent that nobody has read.
    virtual std::expected<void, LineError> discard_input() = 0;
    // Writes all bytes and waits until they are out.
    virtual std::expected<void, LineError> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual std::expected<std::uint8_t, LineError> read_byte() = 0;
    // Asserts (true) or clears a modem line; the error is the library's text.
    virtual std::expected<void, std::string> set_rts(bool on) = 0;
    virtual std::expected<void, std::string> set_dtr(bool on) = 0;
    virtual void pause(std::chrono::milliseconds d) = 0;
};

// --------------------------------------------------------- the dialects

class SerialSession;
struct TextDialect;

// One dialect: what the back end needs to know of it, and its exchanges over
// a session. A dialect's file defines one; serial_dialect_for finds it.
struct SerialDialect {
    std::string_view kind;  // the CatConfig kind that selects it: "kenwood"
    // The name the operator sees: "Kenwood CAT", "Icom CI-V (address 94)".
    std::string (*describe)(std::uint8_t civ_address);
    bool needs_civ_address;  // the operator gives the radio's CI-V address
    int stop_bits;           // 1 or 2

    std::expected<SerialReading, std::string> (*poll)(SerialSession&);
    std::expected<void, std::string> (*set_freq)(SerialSession&, std::uint64_t hz);
    // `mode` is one the session has accepted (serial_mode_settable).
    std::expected<void, std::string> (*set_mode)(SerialSession&, std::string_view mode);
    std::expected<void, std::string> (*set_data_mode)(SerialSession&);
    // Keying by a command of the dialect.
    std::expected<void, std::string> (*set_ptt)(SerialSession&, bool on);

    // The words of a text dialect, for the exchanges the text dialects
    // share (vx/serialcat/text.h); none for the others.
    const TextDialect* text = nullptr;
};

// The dialect a CatConfig kind names ("icom", "kenwood", "elecraft",
// "yaesu", "yaesu_legacy"); nothing for any other kind.
const SerialDialect* serial_dialect_for(std::string_view kind);

// --------------------------------------------------------- the session

// One radio on one line: the dialect's exchanges, the optional queries that
// switch themselves off, and the transmit state keyed through a modem line.
// Not thread-safe; the caller runs one exchange at a time.
class SerialSession {
public:
    SerialSession(std::unique_ptr<SerialLine> line, const SerialDialect& dialect, std::uint8_t civ_address,
                  PttMethod ptt_method);

    // The reading of serial_poll with the line-keyed transmit state added.
    std::expected<SerialReading, std::string> status();
    // Keys by the configured method.
    std::expected<void, std::string> set_ptt(bool on);

    std::expected<SerialReading, std::string> serial_poll();
    std::expected<void, std::string> serial_set_freq(std::uint64_t hz);
    std::expected<void, std::string> serial_set_mode(std::string_view mode);
    std::expected<void, std::string> serial_set_data_mode();
    // Keying by a CAT command.
    std::expected<void, std::string> serial_set_ptt(bool on);

    // What the dialects build their exchanges from. Every command starts on
    // an empty input, so a late answer to an earlier, timed-out command is
    // never read as the answer to this one.
    std::expected<void, std::string> write_command(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> write_text(std::string_view text);
    std::expected<std::uint8_t, std::string> read_byte();
    // Bytes up to and including `terminator`.
    std::expected<std::string, std::string> serial_read_reply(std::uint8_t terminator);
    void pause(std::chrono::milliseconds d) { line_->pause(d); }

    const SerialDialect& dialect() const { return *dialect_; }
    std::uint8_t civ_address() const { return civ_address_; }
    // The optional queries (transmit state, data mode) until the radio
    // fails one; then never asked again.
    bool tx_query() const { return tx_query_; }
    bool data_query() const { return data_query_; }
    void drop_tx_query() { tx_query_ = false; }
    void drop_data_query() { data_query_ = false; }
    bool last_ptt() const { return last_ptt_; }

private:
    std::unique_ptr<SerialLine> line_;
    const SerialDialect* dialect_;
    std::uint8_t civ_address_;
    PttMethod ptt_method_;
    bool tx_query_ = true;
    bool data_query_ = true;
    bool last_ptt_ = false;
};

}  // namespace vx
