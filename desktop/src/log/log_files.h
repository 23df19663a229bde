// Where the contact log's files are: the store a configured path stands for,
// the sibling programs' logs on this machine and the commands that find them,
// and reading a log file for import with change detection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/command.h"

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
// The same as commands: the path, or null.
Answer cmd_find_dashboard_log(App& app, const Args& args);
Answer cmd_find_decoder_log(App& app, const Args& args);

// True for names ending in .sqlite3, .sqlite or .db (ASCII case ignored).
bool is_sqlite_path(std::string_view path);

// Refuses `path` (taken as it is) when it names something that is no log
// file: only a plain file, or a link to one, is read. A pipe, a device, a
// socket or a folder is refused at once, before anything opens it (a pipe
// or a device would be waited on or read without end), with "{path} is not
// a log file: it is {what}". A path that cannot be looked at passes: the
// opener reports it in its own words. The merge of a picked store asks
// this first; read_log_file and LogFilePieces check the same, but answer
// a folder in the system's words.
std::expected<void, std::string> check_log_file(const std::string& path);

struct LogFileRead {
    bool changed = false;
    std::uint64_t mtime_ms = 0;  // for SQLite files the later of the file and its -wal
    std::string content;         // empty when unchanged
};

// Reads a log file for import: ADIF text as it is (invalid UTF-8 replaced),
// a SQLite log converted to ADIF. Nothing is read when `since_ms` equals the
// file's time. A pipe, a device or a socket is refused as check_log_file
// refuses it; a folder answers "{path}: Is a directory (os error 21)".
std::expected<LogFileRead, std::string> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms);

// A log file read for import piece by piece, so that neither the window nor
// the page ever holds or passes the whole file at once: an ADIF file's bytes
// as they are (the page decodes them), a SQLite log converted to ADIF first.
class LogFilePieces {
public:
    // Opens the file at `path` (%NAME%-expanded); failures read "{path}:
    // {error}" (a folder's too), what is no file as read_log_file refuses it.
    static std::expected<LogFilePieces, std::string> open(std::string_view path);
    LogFilePieces(LogFilePieces&& o) noexcept;
    LogFilePieces& operator=(LogFilePieces&& o) noexcept;
    LogFilePieces(const LogFilePieces&) = delete;
    LogFilePieces& operator=(const LogFilePieces&) = delete;
    ~LogFilePieces();

    // The next piece of at most `most` bytes, empty once the file has been
    // read to its end; a read failure reads "{path}: {error}".
    std::expected<std::string, std::string> next(std::size_t most);

private:
    LogFilePieces() = default;
    std::string path_;
    int fd_ = -1;             // an ADIF file
    std::string converted_;   // or a SQLite log as ADIF text
    std::size_t at_ = 0;      // how much of `converted_` was handed out
};

}  // namespace zr
