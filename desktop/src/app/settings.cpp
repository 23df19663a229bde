#include "app/settings.h"

#include <cerrno>

#include "app/folders.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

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
    // The settings hold passwords: private to the user, whatever the umask.
    auto ok = vx::replace_file(*dir / "settings.json", *json, {.mode = 0600, .temp_name = "settings.tmp"});
    if (!ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

}  // namespace zr
