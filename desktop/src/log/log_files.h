// Where the contact log's files are: the store a configured path stands for,
// the sibling programs' logs on this machine, and reading a log file for
// import with change detection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zr {

inline constexpr const char* kStoreFileName = "qso_log.sqlite3";
// The sibling programs' data folders beside ours in the XDG data home.
inline constexpr const char* kDashboardFolder = "com.qx7zzz.morvanedashboard";
inline constexpr const char* kDecoderFolder = "com.quorvex.decoder";

struct LogLocation {
    std::string path;
    bool shared = false;  // the sibling decoder's own store
};

// The configured log path trimmed and %NAME%-expanded, its folder created;
// blank means the default store in the application data folder, and a
// relative path counts from that folder.
std::expected<LogLocation, std::string> resolve_log_path(std::string_view configured);

// The siblings' stores when they exist as files.
std::optional<std::string> dashboard_log_path();
std::optional<std::string> decoder_log_path();

// True for names ending in .sqlite3, .sqlite or .db (ASCII case ignored).
bool is_sqlite_path(std::string_view path);

struct LogFileRead {
    bool changed = false;
    std::uint64_t mtime_ms = 0;  // for SQLite files the later of the file and its -wal
    std::string content;         // empty when unchanged
};

// Reads a log file for import: ADIF text as it is (invalid UTF-8 replaced),
// a SQLite log converted to ADIF. Nothing is read when `since_ms` equals the
// file's time.
std::expected<LogFileRead, std::string> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms);

}  // namespace zr
