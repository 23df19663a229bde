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
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) return path;
            return std::unexpected(os_error_text(errno));
        }
        auto w = write_all(fd, adif_backup_header());
        if (w && ::fsync(fd) != 0) w = std::unexpected(os_error_text(errno));
        ::close(fd);
        if (!w) return std::unexpected(w.error());
    }
    return path;
}

std::expected<void, std::string> append_adif_record(const std::filesystem::path& file, std::string_view record) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::string line(trim_ws(record));
    line += '\n';
    // One write call, so a concurrent appender never interleaves inside a record.
    auto w = write_all(fd, line);
    if (w && ::fdatasync(fd) != 0) w = std::unexpected(os_error_text(errno));
    ::close(fd);
    return w;
}

}  // namespace vx
