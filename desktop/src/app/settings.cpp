#include "app/settings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/folders.h"
#include "vx/adif_backup.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& file, std::string_view content) {
    auto tmp = file;
    tmp.replace_extension("tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(vx::os_error_text(errno));
    ::fchmod(fd, 0600);  // an older temp file may have been created with other rights
    std::string_view rest = content;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return std::unexpected(vx::os_error_text(e));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(vx::os_error_text(e));
    }
    if (::close(fd) != 0) return std::unexpected(vx::os_error_text(errno));
    if (::rename(tmp.c_str(), file.c_str()) != 0) return std::unexpected(vx::os_error_text(errno));
    // Make the rename itself durable.
    int dfd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Answer cmd_load_settings(App&, const Args&) {
    auto dir = settings_dir();
    if (!dir) return std::unexpected(dir.error());
    auto text = vx::read_file_bytes(*dir / "settings.json");
    if (!text && text.error() == ENOENT) return Json(nullptr);
    if (!text) return std::unexpected(vx::os_error_text(text.error()));
    if (!vx::valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return Json(std::move(*text));
}

Answer cmd_save_settings(App&, const Args& args) {
    auto json = args.text("json");
    if (!json) return std::unexpected(json.error());
    auto dir = settings_dir();
    if (!dir) return std::unexpected(dir.error());
    auto ok = write_file_atomic(*dir / "settings.json", *json);
    if (!ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

}  // namespace zr
