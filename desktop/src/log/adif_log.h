// Where the running ADIF backup file lives, created with its header on demand.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zr {

// The backup file in `dir` (trimmed, not expanded; a relative folder counts
// from the application data folder) or, when that is absent or blank, in the
// application data folder; creates folder and file as needed.
std::expected<std::filesystem::path, std::string> ensure_adif_log(const std::optional<std::string>& dir);

}  // namespace zr
