// A serial port for a radio: opened for this program alone, with the modem
// lines released at once, configured through libserialport, and read one
// byte at a time with a time-out that the connection's stop flag cuts
// short. Also the list of the machine's ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cat/cat.h"
#include "vx/serialcat.h"

struct sp_port;

namespace zr {

// Each read and each write waits at most this long.
inline constexpr int kSerialTimeoutMs = 500;

class SerialPort : public vx::SerialLine {
public:
    // Opens `name` with 8 data bits, no parity, `stop_bits`, no flow control.
    // The error is the reason alone (the caller names the port). Once `stop`
    // is set, every wait of the port ends at once (LineError::Kind::Stopped).
    static std::expected<std::unique_ptr<SerialPort>, std::string> open(const std::string& name, std::uint32_t baud,
                                                                        int stop_bits,
                                                                        std::shared_ptr<StopFlag> stop = nullptr);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    std::expected<void, vx::LineError> discard_input() override;
    std::expected<void, vx::LineError> write_all(std::span<const std::uint8_t> bytes) override;
    std::expected<std::uint8_t, vx::LineError> read_byte() override;
    std::expected<void, std::string> set_rts(bool on) override;
    std::expected<void, std::string> set_dtr(bool on) override;
    void pause(std::chrono::milliseconds d) override;

    // Why the port failed, once a transfer failed other than by time-out:
    // a port unplugged or taken away, which only opening it again mends.
    const std::optional<std::string>& lost() const { return lost_; }

private:
    SerialPort() = default;
    // Remembers the first such failure and hands `e` on.
    std::unexpected<vx::LineError> broken(vx::LineError e);
    // Waits until `fd` is ready for `events` or `until`; the error when it
    // is not.
    std::optional<vx::LineError> wait(int fd, short events, std::chrono::steady_clock::time_point until);

    // Holds the advisory lock for as long as the port is open. For a
    // pseudo-terminal, which libserialport cannot open, it is also the port.
    int lock_fd_ = -1;
    sp_port* sp_ = nullptr;
    std::shared_ptr<StopFlag> stop_;
    std::optional<std::string> lost_;
};

// "the port is in use by {program} (process {pid})", or by another program
// when the holder cannot be found.
std::string port_in_use_text(const std::string& name);

// One entry of the port list.
struct SerialPortInfo {
    std::string name;
    std::string desc;
};

enum class PortKind { Usb, Bluetooth, Other };

// USB: manufacturer and product joined by a blank, either left out when
// missing; Bluetooth: "Bluetooth"; anything else: empty.
std::string serial_port_desc(PortKind kind, const char* manufacturer, const char* product);

// The ports the system reports, in its order; empty when it cannot list them.
std::vector<SerialPortInfo> list_serial_ports();

}  // namespace zr
