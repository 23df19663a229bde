// Turns a sibling program's SQLite log of any schema into ADIF text: finds the
// table and the columns that hold each value by lists of likely names, reads
// every row as text and writes one record per row that has a callsign.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx {

// The ADIF text of the log at `path` (opened read only, never created).
std::expected<std::string, std::string> dashlog_to_adif(std::string_view path);

// QSO_DATE (8 digits) and TIME_ON (6 digits) from a timestamp written as Unix
// seconds, milliseconds or a run of date and time digits; nullopt when the
// text holds no date.
std::optional<std::pair<std::string, std::string>> split_timestamp(std::string_view text);

// Reads a whole text as a decimal number: optional sign, digits with an
// optional fraction, optional exponent. Anything else, and a value that does
// not fit a finite double, is nullopt.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vx
