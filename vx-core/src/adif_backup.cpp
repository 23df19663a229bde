#include "vx/adif_backup.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vx/adif.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace vx {

std::string adif_backup_header() {
    return adif::header("ZOR ZE Riruru ADIF log", {{"ADIF_VER", "3.1.4"}, {"PROGRAMID", "ZOR ZE Riruru"}},
                        "<EOH>\n\n");
}

std::expected<std::filesystem::path, std::string> ensure_adif_log_in(const std::filesystem::path& folder) {
    auto path = folder / kAdifBackupName;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // O_EXCL: when two callers race, only one writes the header.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) return path;
            return std::unexpected(os_error_text(errno));
        }
        auto w = write_all(fd, adif_backup_header());
        if (w && ::fsync(fd) != 0) w = std::unexpected(os_error_text(errno));
        ::close(fd);
        if (!w) {
            // A file with half a header would never get a whole one: the
            // next call creates it again.
            ::unlink(path.c_str());
            return std::unexpected(w.error());
        }
    }
    return path;
}

std::expected<void, std::string> append_adif_record(const std::filesystem::path& file, std::string_view record) {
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
    std::string line;
    // A last line without its line feed (a record cut short by a crash, or a
    // failed append that could not be taken back) stays on a line of its
    // own, so this record is never glued onto it.
    char last = '\n';
    if (readable && before > 0 && ::pread(fd, &last, 1, before - 1) == 1 && last != '\n') line += '\n';
    line.append(trim_ws(record));
    line += '\n';
    // One write call, so a concurrent appender never interleaves inside a record.
    auto w = write_all(fd, line);
    if (w && ::fdatasync(fd) != 0) w = std::unexpected(os_error_text(errno));
    // A failed append (a full disk writes part of the record) is cut back
    // to where the file ended, so every record in it stays whole.
    if (!w && ::ftruncate(fd, before) == 0) (void)::fdatasync(fd);
    ::close(fd);
    return w;
}

}  // namespace vx
