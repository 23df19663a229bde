#include "log/adif_log.h"

#include "sys/folders.h"
#include "vx/adif_backup.h"
#include "vx/text.h"

namespace zr {

std::expected<std::filesystem::path, std::string> ensure_adif_log(const std::optional<std::string>& dir) {
    std::string_view trimmed = dir ? vx::trim_ws(*dir) : std::string_view();
    if (trimmed.empty()) {
        auto data = app_data_dir();
        if (!data) return std::unexpected(data.error());
        return vx::ensure_adif_log_in(*data);
    }
    auto folder = under_data_dir(trimmed);
    if (!folder) return std::unexpected(folder.error());
    if (auto ok = create_folder(*folder); !ok) return std::unexpected(ok.error());
    return vx::ensure_adif_log_in(*folder);
}

}  // namespace zr
