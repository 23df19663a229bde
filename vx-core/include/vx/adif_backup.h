// The running ADIF backup file: every logged contact is appended to it, one
// record a line, so the log survives outside the database.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

inline constexpr const char* kAdifBackupName = "zor_ze_riruru.adi";
// The header written once when the file is created.
std::string adif_backup_header();

// Path of the backup file inside `folder` (which must exist); creates the file
// (mode 0600) with its header when it does not exist. An existing file is left
// untouched.
std::expected<std::filesystem::path, std::string> ensure_adif_log_in(const std::filesystem::path& folder);

// Appends the record with white space trimmed at both ends and one line feed,
// creating the file (mode 0600) when missing, and flushes it to disk. A file
// whose last line lacks its line feed gets one first; an append that fails
// is cut back to the file's previous length.
std::expected<void, std::string> append_adif_record(const std::filesystem::path& file, std::string_view record);

}  // namespace vx
