#include "app/settings.h"

#include <cerrno>

#include "sys/folders.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

std::expected<std::optional<std::filesystem::path>, std::string> keep_settings_aside(
    const std::filesystem::path& file) {
    // A folder in the file's place is no damaged document; saving reports it.
    return vx::keep_aside(file, "unreadable");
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
