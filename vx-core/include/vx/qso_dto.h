// One contact as it passes between the page and the core, with its strict
// reader (object or array form, the exact reasons the page sees) and its
// JSON writer (all fourteen fields in field order).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/json_strict.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace vx {

// The record exchanged with the page is the stored row, field for field.
using QsoDto = QsoRow;

// Reads a record; on failure the reason, e.g. "missing field `call`".
std::expected<QsoDto, std::string> read_qso_dto(const JValue& v);

// The record as a JSON object in field order. Text that is not valid UTF-8
// (a foreign store may hold such bytes) gets U+FFFD for each bad sequence.
nlohmann::ordered_json qso_dto_json(const QsoDto& q);


}  // namespace vx
