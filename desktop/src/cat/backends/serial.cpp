/*
 * Puts a vx::SerialSession behind the Rig interface. open_serial trims the configured port name,
 * parses a CI-V address only when the dialect needs one, clamps the baud rate, opens the port and
 * hands it to a session. It returns a SerialCat only after one poll proves the radio answers.
 * SerialCat forwards each set call to the session and turns the session's status into a RigStatus.
 * It keeps a plain pointer to the session's port so it can report a lost link.
 */
#include "cat/backends/serial.h"

#include <algorithm>

#include "cmd/command.h"
#include "cat/backends/serial_port.h"
#include "vx/text.h"

namespace zr {

SerialCat::SerialCat(std::string name, vx::SerialSession session, const SerialPort* port)
    : name_(std::move(name)), session_(std::move(session)), port_(port) {}

// Without a port pointer there is nothing to ask, so the link is never reported lost.
std::optional<std::string> SerialCat::link_lost() const { return port_ ? port_->lost() : std::nullopt; }

std::expected<RigStatus, std::string> SerialCat::status() {
    auto r = session_.status();
    if (!r) return std::unexpected(r.error());
    RigStatus s;
    // Any status the session returns counts as connected and online; a failed poll returns the
    // session's error instead.
    s.connected = true;
    s.online = true;
    s.freq_hz = r->freq_hz;
    s.mode = std::move(r->mode);
    s.tx = r->tx;
    s.name = name_;
    return s;
}

std::expected<void, std::string> SerialCat::set_freq(std::uint64_t hz) { return session_.serial_set_freq(hz); }

std::expected<void, std::string> SerialCat::set_data_mode() { return session_.serial_set_data_mode(); }

std::expected<void, std::string> SerialCat::set_mode(const std::string& mode) { return session_.serial_set_mode(mode); }

std::expected<void, std::string> SerialCat::set_ptt(bool on) { return session_.set_ptt(on); }

std::expected<std::unique_ptr<Rig>, std::string> open_serial(const CatConfig& cfg, const vx::SerialDialect& dialect,
                                                             std::shared_ptr<StopFlag> stop) {
    const std::string port_name(vx::trim_ws(cfg.serial_port));
    if (port_name.empty()) return std::unexpected(std::string("Choose the radio's serial (COM) port in Settings, Radio."));

    // Stays 0 for dialects that take no CI-V address.
    std::uint8_t civ_address = 0;
    if (dialect.needs_civ_address) {
        auto a = vx::parse_civ_address(cfg.civ_address);
        if (!a)
            return std::unexpected(
                std::string("Enter the radio's CI-V address as two hex digits, for example 94 for an IC-7300."));
        civ_address = *a;
    }

    // A configured 0 becomes 300 and 2000000 becomes 921600; rates in between pass unchanged.
    const std::uint32_t baud = std::clamp<std::uint32_t>(cfg.baud, 300, 921600);
    auto port = SerialPort::open(port_name, baud, dialect.stop_bits, std::move(stop));
    if (!port) return std::unexpected("cannot open " + cfg.serial_port + ": " + port.error());

    // The pointer outlives the move below, because moving the unique_ptr does not move the
    // SerialPort it points to.
    const SerialPort* line = port->get();  // owned by the session from here on
    vx::SerialSession session(std::move(*port), dialect, civ_address, vx::ptt_method_for(cfg.serial_ptt));
    // A radio that does not answer fails the whole open, and nothing is returned that keeps the
    // port.
    if (auto probe = session.serial_poll(); !probe) return std::unexpected(probe.error());
    // The status name is the dialect's description followed by " on " and the trimmed port name.
    return std::make_unique<SerialCat>(dialect.describe(civ_address) + " on " + port_name,
                                       std::move(session), line);
}

Answer cmd_list_serial_ports(App&, const Args&) {
    Json out = Json::array();
    // desc is empty for ports that are neither USB nor Bluetooth.
    for (const auto& p : list_serial_ports()) out.push_back({{"name", p.name}, {"desc", p.desc}});
    return out;
}

}  // namespace zr
