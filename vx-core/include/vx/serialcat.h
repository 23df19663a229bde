// Serial CAT: the five command dialects a transceiver on a serial port may
// speak (Kenwood, Elecraft and Yaesu text words ended by ";", Yaesu
// FT-817/857/897 five-byte frames, Icom CI-V frames), as encoders and readers
// of bytes, and the exchanges built on them over an abstract line. The port
// itself (opening, locking, the operating system) lives in the program.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

enum class SerialProtocol : std::uint8_t { Icom = 0, Kenwood = 1, Elecraft = 2, Yaesu = 3, YaesuLegacy = 4 };

// How the transmitter is keyed: by a command of the dialect, or a modem line.
enum class PttMethod : std::uint8_t { Cat = 0, Rts = 1, Dtr = 2 };

// The dialect a CatConfig kind names ("icom", "kenwood", "elecraft",
// "yaesu", "yaesu_legacy"); nothing for any other kind.
std::optional<SerialProtocol> serial_protocol_for(std::string_view kind);

// Exactly "rts" or "dtr" select that line; anything else keys by CAT.
PttMethod ptt_method_for(std::string_view serial_ptt);

// "Kenwood CAT", "Icom CI-V (address 94)", ...
std::string serial_describe(SerialProtocol p, std::uint8_t civ_address);

// The operator's CI-V address text ("94", "0x94", "94h"): 01..EF except E0.
std::optional<std::uint8_t> parse_civ_address(std::string_view text);

inline constexpr const char* kSerialNoReply = "no reply from the radio (check the port, speed and CI-V address)";
inline constexpr const char* kSerialNoTextReply = "no reply from the radio (check the port and speed)";
inline constexpr const char* kSerialGarbled = "garbled reply from the radio";
inline constexpr const char* kSerialClosed = "the serial port closed";
inline constexpr const char* kCivRefused = "the radio refused the command";
inline constexpr const char* kCivShortFreq = "short frequency reply from the radio";

// One poll of the radio: mode text ("?" for a code no table knows, empty when
// the radio did not say), dial frequency, and the transmit flag.
struct SerialReading {
    std::string mode;
    std::uint64_t freq_hz = 0;
    bool tx = false;
    bool operator==(const SerialReading&) const = default;
};

// ------------------------------------------------------------ text dialects

// A reply as the exchanges compare it: UTF-8 with bad sequences replaced,
// white space trimmed at both ends, every trailing ";" removed.
std::string normalise_text_reply(std::string_view bytes);

// A frequency field: white space around it removed, then an optional "+" and
// decimal digits that fit 64 bits. The error names the whole `reply`.
std::expected<std::uint64_t, std::string> read_text_freq(std::string_view field, std::string_view reply);

// The normalised IF reply of a Kenwood or Elecraft radio: frequency (bytes
// 2..12), transmit flag (byte 28) and mode digit (byte 29).
std::expected<SerialReading, std::string> parse_if_reply(SerialProtocol p, std::string_view reply);

// The mode of an IF mode digit (Kenwood, Elecraft) or an MD0 character (Yaesu).
std::string text_mode_name(SerialProtocol p, char32_t c);

// "FA" and the frequency in the dialect's field width; a frequency with more
// digits than the field holds is refused, not cut.
std::expected<std::string, std::string> text_freq_command(SerialProtocol p, std::uint64_t hz);

// The set-mode words for "LSB", "USB", "CW", "AM" or "FM".
std::expected<std::string, std::string> text_mode_command(SerialProtocol p, std::string_view mode);

std::string text_data_mode_command(SerialProtocol p);
std::string text_ptt_command(SerialProtocol p, bool on);

// ------------------------------------------------ Yaesu five-byte frames

using LegacyFrame = std::array<std::uint8_t, 5>;

// P1..P4 and the opcode.
LegacyFrame legacy_frame(std::array<std::uint8_t, 4> params, std::uint8_t opcode);

// 8 BCD digits of 10 Hz, most significant byte first (the 1 Hz digit is
// dropped); 1 GHz and above does not fit and is refused.
std::expected<std::array<std::uint8_t, 4>, std::string> legacy_freq_bcd(std::uint64_t hz);

// The frequency of the first four bytes of a 03 reply; a nibble above 9 is a
// garbled reply.
std::expected<std::uint64_t, std::string> legacy_freq_hz(std::span<const std::uint8_t> bcd);

std::string legacy_mode_name(std::uint8_t b);

// ---------------------------------------------------------------- Icom CI-V

inline constexpr std::uint8_t kCivController = 0xE0;

// FE FE, radio address, E0, command, data, FD.
std::vector<std::uint8_t> civ_frame(std::uint8_t address, std::span<const std::uint8_t> cmd,
                                    std::span<const std::uint8_t> data);

// 10 BCD digits of hertz, least significant byte first; 10 GHz and above is
// refused.
std::expected<std::array<std::uint8_t, 5>, std::string> civ_freq_bcd(std::uint64_t hz);

// The frequency of the first five data bytes; fewer is a short reply, a
// nibble above 9 a garbled one.
std::expected<std::uint64_t, std::string> civ_freq_hz(std::span<const std::uint8_t> data);

std::string civ_mode_name(std::uint8_t b, bool data_on);

// What one frame read from the bus means to a command sent to `address`.
struct CivAnswer {
    enum class Kind { Other, Refused, Ack, Data };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;  // for Data: the bytes after the command
};
CivAnswer civ_answer(std::span<const std::uint8_t> frame, std::uint8_t address, std::span<const std::uint8_t> cmd);

// A failed CI-V keying, with the advice to key by a modem line instead.
std::string ptt_hint(std::string_view error);

// ------------------------------------------------------------- the exchanges

// A port error as the line reports it.
struct LineError {
    enum class Kind { TimedOut, Closed, Other };
    Kind kind = Kind::Other;
    std::string text;  // the system's or library's own words, for Other
};

// The operator's sentence for a port error.
std::string serial_error_text(const LineError& e);

// The serial line to the radio, as the exchanges need it. Reads wait at most
// the port's read time-out.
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

// One radio on one line: the dialect's exchanges, the optional queries that
// switch themselves off, and the transmit state keyed through a modem line.
// Not thread-safe; the caller runs one exchange at a time.
class SerialSession {
public:
    SerialSession(std::unique_ptr<SerialLine> line, SerialProtocol protocol, std::uint8_t civ_address,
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

    // Bytes up to and including `terminator`.
    std::expected<std::string, std::string> serial_read_reply(std::uint8_t terminator);
    // A text command and the first reply that begins with `prefix`, normalised.
    std::expected<std::string, std::string> serial_transact(std::string_view command, std::string_view prefix);
    std::expected<std::vector<std::uint8_t>, std::string> yaesu_legacy_transact(std::array<std::uint8_t, 4> params,
                                                                               std::uint8_t opcode,
                                                                               std::size_t reply_len);
    // The data bytes of the radio's answer to `cmd` (none for an ACK).
    std::expected<std::vector<std::uint8_t>, std::string> civ_transact(std::span<const std::uint8_t> cmd,
                                                                      std::span<const std::uint8_t> data);
    std::expected<SerialReading, std::string> civ_poll_state();

    SerialProtocol protocol() const { return protocol_; }
    bool tx_query() const { return tx_query_; }
    bool data_query() const { return data_query_; }
    bool last_ptt() const { return last_ptt_; }

private:
    // Every command starts on an empty input, so a late answer to an earlier,
    // timed-out command is never read as the answer to this one.
    std::expected<void, std::string> write_command(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> write_text(std::string_view text);

    std::unique_ptr<SerialLine> line_;
    SerialProtocol protocol_;
    std::uint8_t civ_address_;
    PttMethod ptt_method_;
    bool tx_query_ = true;
    bool data_query_ = true;
    bool last_ptt_ = false;
};

}  // namespace vx
