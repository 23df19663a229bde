// Keeps the page's settings document across runs as one opaque text.
#pragma once

#include "app/dispatcher.h"

namespace zr {

Answer cmd_load_settings(App& app, const Args& args);
Answer cmd_save_settings(App& app, const Args& args);

// Replaces `file` atomically: writes `<stem>.tmp` (mode 0600), flushes it to
// disk, renames it over `file` and flushes the folder.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& file, std::string_view content);

}  // namespace zr
