// Small file helpers shared by the core and the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx {

// The whole file as bytes, or the errno of the failed open or read.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file);

// Creates a folder and its missing parents, each new one with mode 0700 (the
// operator's files are nobody else's business); folders that exist are left
// as they are. The errno of the failure, ENOTDIR when a file is in the way.
std::expected<void, int> create_private_dirs(const std::filesystem::path& dir);

}  // namespace vx
