// The serial CAT back end: a transceiver on a serial port, in one of the
// dialects of vx/serialcat.h, behind the common Rig interface.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "cat/cat.h"
#include "vx/serialcat.h"

namespace zr {

class SerialPort;

class SerialCat : public Rig {
public:
    // `session` holds the open line; `name` is shown in every status;
    // `port`, when given, is the session's line, asked whether it failed.
    SerialCat(std::string name, vx::SerialSession session, const SerialPort* port = nullptr);

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;
    std::optional<std::string> link_lost() const override;

    const std::string& name() const { return name_; }

private:
    std::string name_;
    vx::SerialSession session_;
    const SerialPort* port_;
};

// Opens cfg.serial_port for `dialect` (the one cfg.kind names) and proves
// the radio answers with one poll. Setting `stop` ends that poll, and every
// later wait on the port, at once.
std::expected<std::unique_ptr<Rig>, std::string> open_serial(const CatConfig& cfg, const vx::SerialDialect& dialect,
                                                             std::shared_ptr<StopFlag> stop = nullptr);

// list_serial_ports: [{name, desc}] in the system's order.
Answer cmd_list_serial_ports(App& app, const Args& args);

}  // namespace zr
