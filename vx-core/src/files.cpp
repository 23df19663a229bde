#include "vx/files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vx/errors.h"

namespace vx {

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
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

std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                              const ReplaceOptions& options) {
    static std::atomic<unsigned> counter{0};
    const bool unique = options.temp_name.empty();
    const std::filesystem::path tmp =
        file.parent_path() /
        (unique ? ".zr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp" : options.temp_name);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (unique ? O_EXCL : O_TRUNC);
    const int fd = ::open(tmp.c_str(), flags, options.mode ? *options.mode : 0600);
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
