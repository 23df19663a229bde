// Keeps the page's settings document across runs as one opaque text.
#pragma once

#include <filesystem>
#include <optional>

#include "cmd/command.h"

namespace zr {

Answer cmd_load_settings(App& app, const Args& args);
Answer cmd_save_settings(App& app, const Args& args);

// Renames `file` to "<name>.unreadable-<UTC time>" (never over an earlier
// copy) and answers the new path; none when there is no file, or when a
// folder stands in its place (that is left for the save to report).
std::expected<std::optional<std::filesystem::path>, std::string> keep_settings_aside(
    const std::filesystem::path& file);

}  // namespace zr
