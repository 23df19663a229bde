#include "log/log_files.h"

#include "vx/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "sys/folders.h"
#include "vx/errors.h"
#include "vx/dashlog.h"
#include "vx/qso_dto.h"
#include "vx/text.h"

namespace zr {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> existing_file(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
    return std::nullopt;
}

// Modification time in whole milliseconds since 1970; 0 at or before 1970.
std::uint64_t mtime_ms_of(const struct stat& st) {
    std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// What a file of mode `mode` is, in the operator's words, when it is no plain file.
std::optional<const char*> not_plain(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a plain file";
}

std::string not_a_log_file(const std::string& path, const char* what) {
    return path + " is not a log file: it is " + what;
}

// Why a file of mode `mode` is not read, when it is no plain file: a folder
// in the system's words, as reading one fails; anything else in ours.
std::optional<std::string> not_readable(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return path + ": " + vx::os_error_text(EISDIR);
    if (auto what = not_plain(mode)) return not_a_log_file(path, *what);
    return std::nullopt;
}

// Opens a log file to read: a plain file or a link to one. The open never
// waits (a pipe would until a writer came); what it opened is checked
// before anything is read. The descriptor, or the sentence ("{path}:
// {error}" for a folder, as reading it fails).
std::expected<int, std::string> open_log_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): named as what it is.
        const int err = errno;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            if (auto why = not_readable(path, st.st_mode)) return std::unexpected(std::move(*why));
        return std::unexpected(path + ": " + vx::os_error_text(err));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(path + ": " + vx::os_error_text(err));
    }
    if (auto why = not_readable(path, st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::move(*why));
    }
    return fd;
}

// What `path` is when it is a plain file or a link to one; else
// "{path}: {error}" when it cannot be looked at or is a folder, or the
// sentence of check_log_file.
std::expected<struct stat, std::string> stat_log_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(path + ": " + vx::os_error_text(errno));
    if (auto why = not_readable(path, st.st_mode)) return std::unexpected(std::move(*why));
    return st;
}

}  // namespace

std::expected<void, std::string> check_log_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    if (auto what = not_plain(st.st_mode)) return std::unexpected(not_a_log_file(path, *what));
    return {};
}

std::expected<LogLocation, std::string> resolve_log_path(std::string_view configured) {
    std::string text = expand_env_vars(vx::trim_ws(configured));
    if (text.empty()) {
        auto data = app_data_dir();
        if (!data) return std::unexpected(data.error());
        return LogLocation{(*data / kStoreFileName).string(), false};
    }
    auto p = under_data_dir(text);
    if (!p) return std::unexpected(p.error());
    if (auto ok = create_folder(p->parent_path()); !ok) return std::unexpected(ok.error());
    auto decoder = decoder_log_path();
    // Compared component by component, so doubled separators do not matter.
    bool shared = decoder && fs::path(*decoder) == *p;
    return LogLocation{p->string(), shared};
}

std::optional<std::string> dashboard_log_path() {
    // The XDG data home, as our own data folder uses it, without creating anything.
    fs::path base;
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && v[0] == '/') base = v;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') base = fs::path(home) / ".local/share";
    else return std::nullopt;
    return existing_file(base / kDashboardFolder / kStoreFileName);
}

std::optional<std::string> decoder_log_path() {
    auto data = app_data_dir();
    if (!data || !data->has_parent_path()) return std::nullopt;
    return existing_file(data->parent_path() / kDecoderFolder / kStoreFileName);
}

namespace {

Json path_or_null(const std::optional<std::string>& p) { return p ? Json(vx::utf8_lossy(*p)) : Json(nullptr); }

}  // namespace

Answer cmd_find_dashboard_log(App&, const Args&) { return path_or_null(dashboard_log_path()); }

Answer cmd_find_decoder_log(App&, const Args&) { return path_or_null(decoder_log_path()); }

bool is_sqlite_path(std::string_view path) {
    const std::string lower = vx::ascii_lower(path);
    return lower.ends_with(".sqlite3") || lower.ends_with(".sqlite") || lower.ends_with(".db");
}

std::expected<LogFileRead, std::string> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms) {
    std::string p = expand_env_vars(path);
    auto st = stat_log_file(p);
    if (!st) return std::unexpected(st.error());
    LogFileRead out;
    out.mtime_ms = mtime_ms_of(*st);
    bool sqlite = is_sqlite_path(p);
    // A write in WAL mode may touch only the -wal file.
    struct stat wal;
    if (sqlite && ::stat((p + "-wal").c_str(), &wal) == 0) out.mtime_ms = std::max(out.mtime_ms, mtime_ms_of(wal));
    if (since_ms && *since_ms == out.mtime_ms) return out;
    out.changed = true;
    if (sqlite) {
        auto adif = vx::dashlog_to_adif(p);
        if (!adif) return std::unexpected(adif.error());
        out.content = std::move(*adif);
    } else {
        auto fd = open_log_file(p);
        if (!fd) return std::unexpected(fd.error());
        auto bytes = vx::read_all(*fd);
        ::close(*fd);
        if (!bytes) return std::unexpected(p + ": " + vx::os_error_text(bytes.error()));
        out.content = vx::utf8_lossy(*bytes);
    }
    return out;
}

std::expected<LogFilePieces, std::string> LogFilePieces::open(std::string_view path) {
    LogFilePieces out;
    out.path_ = expand_env_vars(path);
    if (is_sqlite_path(out.path_)) {
        if (auto st = stat_log_file(out.path_); !st) return std::unexpected(st.error());
        auto adif = vx::dashlog_to_adif(out.path_);
        if (!adif) return std::unexpected(adif.error());
        out.converted_ = std::move(*adif);
        return out;
    }
    auto fd = open_log_file(out.path_);
    if (!fd) return std::unexpected(fd.error());
    out.fd_ = *fd;
    return out;
}

LogFilePieces::LogFilePieces(LogFilePieces&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), converted_(std::move(o.converted_)), at_(o.at_) {}

LogFilePieces& LogFilePieces::operator=(LogFilePieces&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(o.path_);
        fd_ = std::exchange(o.fd_, -1);
        converted_ = std::move(o.converted_);
        at_ = o.at_;
    }
    return *this;
}

LogFilePieces::~LogFilePieces() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::string> LogFilePieces::next(std::size_t most) {
    if (fd_ < 0) {
        std::string piece = converted_.substr(std::min(at_, converted_.size()), most);
        at_ += piece.size();
        return piece;
    }
    std::string piece(most, '\0');
    std::size_t got = 0;
    while (got < most) {
        ssize_t n = ::read(fd_, piece.data() + got, most - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(path_ + ": " + vx::os_error_text(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    piece.resize(got);
    return piece;
}

}  // namespace zr
