// Where the running ADIF backup file lives, created with its header on
// demand, the command that appends a logged contact to it and the command
// that shows its folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "cmd/command.h"

namespace zr {

// The backup file in `dir` (trimmed, not expanded; a relative folder counts
// from the application data folder) or, when that is absent or blank, in the
// application data folder; creates folder and file as needed.
std::expected<std::filesystem::path, std::string> ensure_adif_log(const std::optional<std::string>& dir);

// Appends the ADIF record {adif} (trimmed) as one line to the backup file in
// {dir?}, making the file when it is missing; answers the file's path. No
// store is touched.
Answer cmd_log_qso(App& app, const Args& args);

// Shows the folder of the backup file in {dir?} in the file manager, making
// the file when it is missing; answers the file's path.
Answer cmd_open_log_folder(App& app, const Args& args);

}  // namespace zr
