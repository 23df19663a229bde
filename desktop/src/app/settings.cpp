#include "app/settings.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/stat.h>

#include "app/folders.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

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

}  // namespace

std::expected<std::optional<std::filesystem::path>, std::string> keep_settings_aside(
    const std::filesystem::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<std::filesystem::path>{};
        return std::unexpected(vx::os_error_text(errno));
    }
    // A folder in the file's place is no damaged document; saving reports it.
    if (S_ISDIR(st.st_mode)) return std::optional<std::filesystem::path>{};
    const std::string base = file.filename().string() + ".unreadable-" + utc_stamp();
    for (int n = 1;; ++n) {
        auto aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        struct stat taken;
        if (::lstat(aside.c_str(), &taken) == 0) continue;  // never replace an earlier copy
        if (::rename(file.c_str(), aside.c_str()) != 0) return std::unexpected(vx::os_error_text(errno));
        // It holds the services' passwords, whoever wrote it.
        if (S_ISREG(st.st_mode)) ::chmod(aside.c_str(), 0600);
        return std::optional<std::filesystem::path>(aside);
    }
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
    auto aside = args.opt_bool("aside");
    if (!aside) return std::unexpected(aside.error());
    auto dir = settings_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto file = *dir / "settings.json";
    // The page could not read the stored document: keep its bytes under a
    // name that says so before anything is written over them.
    std::optional<std::filesystem::path> kept;
    if (aside->value_or(false)) {
        auto moved = keep_settings_aside(file);
        if (!moved) return std::unexpected("the unreadable settings could not be kept aside: " + moved.error());
        kept = std::move(*moved);
    }
    // The settings hold passwords: private to the user, whatever the umask.
    auto ok = vx::replace_file(file, *json, {.mode = 0600, .temp_name = "settings.tmp"});
    if (!ok) {
        if (!kept) return std::unexpected(ok.error());
        return std::unexpected(ok.error() + "; the unreadable settings were kept as " + vx::utf8_lossy(kept->string()));
    }
    if (kept) return Json(vx::utf8_lossy(kept->string()));
    return Json(nullptr);
}

}  // namespace zr
