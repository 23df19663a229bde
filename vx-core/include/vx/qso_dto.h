// One contact as it passes between the page and the core, with its strict
// reader (object or array form, the exact reasons the page sees) and its
// JSON writer (all fourteen fields in field order).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/json_strict.h"
#include "vx/text.h"

namespace vx {

// One contact as stored (vx/qso_store.h keeps them). `id` is assigned by
// SQLite and ignored on insert.
struct QsoRow {
    std::int64_t id = 0;
    std::string call;
    std::string grid;
    std::string band;
    std::string mode;
    std::int64_t freq_hz = 0;
    std::int64_t time_ms = 0;
    std::string rst_sent;
    std::string rst_rcvd;
    std::string comment;
    std::string my_call;
    std::string my_grid;
    std::string name;
    std::string qth;

    bool operator==(const QsoRow&) const = default;
};

// The record exchanged with the page is the stored row, field for field.
using QsoDto = QsoRow;

// Reads a record; on failure the reason, e.g. "missing field `call`".
std::expected<QsoDto, std::string> read_qso_dto(const JValue& v);

// The record as a JSON object in field order. Text that is not valid UTF-8
// (a foreign store may hold such bytes) gets U+FFFD for each bad sequence.
nlohmann::ordered_json qso_dto_json(const QsoDto& q);


}  // namespace vx
