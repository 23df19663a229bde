// The radio connection settings the page sends with every cat_connect: which
// back end to build and each back end's address, port, rig number, slice,
// serial line and keying method, plus the poll interval.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vx/json_strict.h"

namespace zr {

struct CatConfig {
    std::string kind;
    std::string rigctld_host = "127.0.0.1";
    std::uint16_t rigctld_port = 4532;
    std::uint8_t omnirig_rig = 1;
    double poll_s = 2.0;
    std::string flex_host;
    std::uint8_t flex_slice = 0;
    bool flex_dax = true;
    std::string flrig_host = "127.0.0.1";
    std::uint16_t flrig_port = 12345;
    std::string serial_port;
    std::uint32_t baud = 19200;
    std::string civ_address;
    std::string serial_ptt = "cat";
};

// Reads `cfg` strictly: an object whose known members must have their exact
// JSON types (unknown members are ignored), `kind` required, every other
// member defaulted when absent. Values are kept exactly as read; limits are
// applied by the code that uses them. The error is the reader's reason.
std::expected<CatConfig, std::string> read_cat_config(const vx::JValue& v);

}  // namespace zr
