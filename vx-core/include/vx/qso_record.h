// One contact as the page, the core and the online services exchange it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vx/json_strict.h"

namespace vx {

struct QsoDto {
    std::int64_t id = 0;  // 0 for a new contact
    std::string call;
    std::string grid;
    std::string band;
    std::string mode;
    std::int64_t freq_hz = 0;
    std::int64_t time_ms = 0;  // start of the contact, ms since 1970 UTC
    std::string rst_sent;
    std::string rst_rcvd;
    std::string comment;
    std::string my_call;
    std::string my_grid;
    std::string name;
    std::string qth;
};

// Reads a contact from a JSON object with the fourteen keys (name and qth may
// be missing) or from an array of the fourteen values in field order.
std::expected<QsoDto, std::string> read_qso_dto(const JValue& v);

}  // namespace vx
