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
    std::string line(trim_ws(record));
    line += '\n';
    return append_whole(file, line);
}

}  // namespace vx
