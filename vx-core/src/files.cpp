#include "vx/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "vx/errors.h"

namespace vx {

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file, bool follow_links,
                                                std::size_t most) {
    // Not following, the open neither waits on a pipe nor leaves a device
    // to the kind check below.
    const int flags = O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW | O_NONBLOCK);
    int fd = ::open(file.c_str(), flags);
    if (fd < 0) return std::unexpected(errno);
    if (!follow_links) {
        struct stat st;
        int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
        if (err != 0) {
            ::close(fd);
            return std::unexpected(err);
        }
    }
    auto out = read_all(fd, most);
    ::close(fd);
    return out;
}

std::expected<std::string, int> read_all(int fd, std::size_t most) {
    std::string out;
    char buf[65536];
    while (true) {
        // One byte past the bound tells a file that is too long.
        const std::size_t left = most - out.size();
        ssize_t n = ::read(fd, buf, left < sizeof buf ? left + 1 : sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > most) return std::unexpected(EFBIG);
    }
    return out;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {

constexpr std::string_view kTempPrefix = ".zr-", kTempSuffix = ".tmp";

// The pid in a temporary name that replace_file gives, ".zr-<pid>-<n>.tmp"
// (both numbers in decimal as written, without leading zeros); none for any
// other name.
std::optional<pid_t> temp_owner(std::string_view name) {
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix) ||
        name.size() < kTempPrefix.size() + kTempSuffix.size())
        return std::nullopt;
    name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    // A whole decimal number of its own digits: no sign, no leading zero.
    auto number = [](std::string_view digits, auto& v) {
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        return ec == std::errc() && end == digits.data() + digits.size();
    };
    const auto dash = name.find('-');
    pid_t pid = 0;
    unsigned n = 0;  // the counter of replace_file
    if (dash == std::string_view::npos || !number(name.substr(0, dash), pid) || pid <= 0 ||
        !number(name.substr(dash + 1), n))
        return std::nullopt;
    return pid;
}

// Removes from `dir` what writes of processes that have ended left behind:
// plain files under a temporary name of replace_file whose process no longer
// runs (one that runs, this one or another copy of the program, may be
// writing it). A link or a folder under such a name is left, nothing is
// followed, and whatever fails is left for the next time.
void remove_leftovers(const std::filesystem::path& dir) {
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* listing = ::fdopendir(dfd);
    if (!listing) {
        ::close(dfd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const auto pid = temp_owner(entry->d_name);
        // kill(pid, 0) fails with ESRCH only when no such process runs.
        if (!pid || ::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                              const ReplaceOptions& options) {
    static std::atomic<unsigned> counter{0};
    const bool unique = options.temp_name.empty();
    // A write killed part-way leaves its temporary file, as large as what it
    // wrote: each write into the folder first removes those of ended
    // processes, so their room is free for its own.
    if (unique) remove_leftovers(file.parent_path());
    // A link standing under the temporary name is never written through.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (unique ? O_EXCL : O_TRUNC);
    // Process ids come round again, so an earlier process of this one's id
    // may have left a file under a name this write would take. It is not
    // removed (a file under this id may be another thread's write right now):
    // the write takes the next number, a bounded number of times.
    constexpr int kNameTries = 1000;
    std::filesystem::path tmp;
    int fd = -1;
    for (int tries = 1;; ++tries) {
        tmp = file.parent_path() / (unique ? std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter++) + std::string(kTempSuffix)
                                           : options.temp_name);
        fd = ::open(tmp.c_str(), flags, options.mode ? *options.mode : 0600);
        if (fd >= 0 || !unique || errno != EEXIST || tries == kNameTries) break;
    }
    if (fd < 0) return std::unexpected(os_error_text(errno));
    if (options.mode) {
        // A reused temporary file may have been created with other rights.
        ::fchmod(fd, *options.mode);
    } else if (struct stat st; ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::fchmod(fd, st.st_mode & 07777);
    } else if (!unique) {
        ::fchmod(fd, 0600);
    }
    auto ok = write_all(fd, bytes);
    if (ok && ::fsync(fd) != 0) ok = std::unexpected(os_error_text(errno));
    if (::close(fd) != 0 && ok) ok = std::unexpected(os_error_text(errno));
    if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) ok = std::unexpected(os_error_text(errno));
    if (!ok) {
        ::unlink(tmp.c_str());
        return ok;
    }
    // Makes the rename itself durable.
    if (int dfd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<void, std::string> append_whole(const std::filesystem::path& file, std::string_view bytes) {
    bool readable = true;
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(os_error_text(e));
    }
    const off_t before = st.st_size;
    std::string whole;
    // A last line without its line feed (a record cut short by a crash, or a
    // failed append that could not be taken back) stays on a line of its
    // own, so this record is never glued onto it.
    char last = '\n';
    if (readable && before > 0 && ::pread(fd, &last, 1, before - 1) == 1 && last != '\n') whole += '\n';
    whole.append(bytes);
    // One write call, so a concurrent appender never interleaves inside a record.
    auto w = write_all(fd, whole);
    if (w && ::fdatasync(fd) != 0) w = std::unexpected(os_error_text(errno));
    // A failed append is cut back to where the file ended, so every record
    // in it stays whole.
    if (!w && ::ftruncate(fd, before) == 0) (void)::fdatasync(fd);
    ::close(fd);
    return w;
}

namespace {

// "20250314-093005": now in UTC, for the name of a copy kept aside.
std::string utc_stamp() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(buf, n);
}

// Calls `place(candidate)` with "<name>.<tag>-<UTC time>" beside `file`, then
// with "-2", "-3", ... added while it answers EEXIST.
std::expected<std::filesystem::path, std::string> place_aside(
    const std::filesystem::path& file, std::string_view tag,
    const std::function<std::expected<void, int>(const std::filesystem::path&)>& place) {
    const std::string base = file.filename().string() + "." + std::string(tag) + "-" + utc_stamp();
    for (int n = 1;; ++n) {
        auto aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        auto r = place(aside);
        if (r) return aside;
        if (r.error() != EEXIST) return std::unexpected(os_error_text(r.error()));
    }
}

// Writes a new file (never over one that exists), flushed to disk, mode 0600.
std::expected<void, int> write_new(const std::filesystem::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);
    int err = 0;
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = errno ? errno : EIO;
    ::close(fd);
    if (err != 0) {
        ::unlink(file.c_str());
        return std::unexpected(err);
    }
    return {};
}

// The text a symbolic link holds, or the errno of the failed read.
std::expected<std::string, int> read_link(const std::filesystem::path& link) {
    std::string target(256, '\0');
    while (true) {
        ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

void sync_folder(const std::filesystem::path& dir) {
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, std::string> keep_aside(const std::filesystem::path& file,
                                                                            std::string_view tag,
                                                                            const AsideOptions& options) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<std::filesystem::path>{};
        return std::unexpected(os_error_text(errno));
    }
    if (S_ISDIR(st.st_mode) && (options.copy || !options.folders)) return std::optional<std::filesystem::path>{};
    const bool link = S_ISLNK(st.st_mode);
    std::string bytes;
    if (options.copy) {
        if (link) {
            auto target = read_link(file);
            if (!target) return std::unexpected(os_error_text(target.error()));
            bytes = std::move(*target);
        } else {
            auto read = read_file_bytes(file, false);
            if (!read) return std::unexpected(os_error_text(read.error()));
            bytes = std::move(*read);
        }
    }
    auto kept = place_aside(file, tag, [&](const std::filesystem::path& aside) -> std::expected<void, int> {
        if (options.copy) {
            if (!link) return write_new(aside, bytes);
            if (::symlink(bytes.c_str(), aside.c_str()) != 0) return std::unexpected(errno);
            return {};
        }
        struct stat taken;
        if (::lstat(aside.c_str(), &taken) == 0) return std::unexpected(EEXIST);  // never replace an earlier copy
        if (::rename(file.c_str(), aside.c_str()) != 0) return std::unexpected(errno);
        // What was kept may hold private data, whoever wrote it.
        if (S_ISREG(st.st_mode)) ::chmod(aside.c_str(), 0600);
        return {};
    });
    if (!kept) return std::unexpected(kept.error());
    sync_folder(file.parent_path());
    return std::optional<std::filesystem::path>(std::move(*kept));
}

bool is_aside_name(std::string_view name, std::string_view tag) {
    const std::string mark = "." + std::string(tag) + "-";
    const auto at = name.rfind(mark);
    if (at == std::string_view::npos || at == 0) return false;
    // "YYYYMMDD-HHMMSS", then "-<n>" when an earlier copy had the name.
    std::string_view rest = name.substr(at + mark.size());
    auto digits = [&](std::size_t n) {
        if (rest.size() < n || !std::all_of(rest.begin(), rest.begin() + n, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        rest.remove_prefix(n);
        return true;
    };
    if (!digits(8) || rest.empty() || rest.front() != '-') return false;
    rest.remove_prefix(1);
    if (!digits(6)) return false;
    if (rest.empty()) return true;
    if (rest.front() != '-') return false;
    rest.remove_prefix(1);
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::filesystem::path, std::string> write_aside(const std::filesystem::path& file, std::string_view tag,
                                                              std::string_view bytes) {
    auto kept = place_aside(file, tag, [&](const std::filesystem::path& aside) { return write_new(aside, bytes); });
    if (kept) sync_folder(file.parent_path());
    return kept;
}

std::expected<void, int> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::filesystem::path so_far;
    for (const auto& part : dir) {
        so_far /= part;
        if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // A part that cannot be made but exists (below a read-only parent)
        // is fine; whether the whole is a folder is checked below.
        int err = errno;
        struct stat st;
        if (::stat(so_far.c_str(), &st) != 0) return std::unexpected(err);
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    return {};
}

}  // namespace vx
