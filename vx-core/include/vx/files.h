// Small file helpers shared by the core and the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx {

// The whole file as bytes, or the errno of the failed open or read.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file);

}  // namespace vx
