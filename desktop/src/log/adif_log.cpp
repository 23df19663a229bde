/*
 * Finds or makes the ADIF backup file, and both commands go through ensure_adif_log before they
 * act on it: cmd_log_qso appends a record to the file, and cmd_open_log_folder shows the file's
 * folder. Every failure along the way is passed on as its error text.
 */
#include "log/adif_log.h"

#include "files/files.h"
#include "sys/folders.h"
#include "vx/adif_backup.h"
#include "vx/errors.h"
#include "vx/text.h"

namespace zr {

std::expected<std::filesystem::path, std::string> ensure_adif_log(const std::optional<std::string>& dir) {
    // The view borrows from *dir, which stays alive for the whole call. An absent dir and a dir of
    // only white space both take the data-folder branch.
    std::string_view trimmed = dir ? vx::trim_ws(*dir) : std::string_view();
    if (trimmed.empty()) {
        auto data = app_data_dir();
        if (!data) return std::unexpected(data.error());
        return vx::ensure_adif_log_in(*data);
    }
    auto folder = under_data_dir(trimmed);
    if (!folder) return std::unexpected(folder.error());
    // A configured folder is made before the file is made in it. The default data folder gets no
    // such call here.
    if (auto ok = create_folder(*folder); !ok) return std::unexpected(ok.error());
    return vx::ensure_adif_log_in(*folder);
}

Answer cmd_log_qso(App&, const Args& args) {
    auto adif = args.text("adif");
    if (!adif) return std::unexpected(adif.error());
    auto dir = args.opt_path("dir");
    if (!dir) return std::unexpected(dir.error());
    auto file = ensure_adif_log(*dir);
    if (!file) return std::unexpected(file.error());
    if (auto ok = vx::append_adif_record(*file, *adif); !ok) return std::unexpected(ok.error());
    return Json(vx::utf8_lossy(file->string()));
}

Answer cmd_open_log_folder(App& app, const Args& args) {
    auto dir = args.opt_path("dir");
    if (!dir) return std::unexpected(dir.error());
    auto file = ensure_adif_log(*dir);
    if (!file) return std::unexpected(file.error());
    // The file manager is shown the folder that holds the backup file; an
    // absolute path also keeps a folder named like an option from being read
    // as one.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(file->parent_path(), ec);
    if (ec) return std::unexpected(vx::os_error_text(ec.value()));
    if (auto ok = open_with_desktop(app, folder.string()); !ok) return std::unexpected(ok.error());
    return Json(path_text(*file));
}

}  // namespace zr
