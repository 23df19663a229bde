/*
 * Finds the program's per-user folders from the XDG variables, falling back to HOME, and creates
 * each one. It also expands %NAME% references in typed text. own_folder feeds settings_dir,
 * app_data_dir and cache_dir, and under_data_dir resolves relative typed paths against
 * app_data_dir.
 */
#include "sys/folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

namespace {

// XDG base folder: the variable when it holds an absolute path, else $HOME/fallback.
std::expected<std::filesystem::path, std::string> xdg_base(const char* var, const char* fallback) {
    // A relative or empty value is ignored and HOME is used instead. HOME must itself be absolute,
    // or no path results.
    if (const char* v = std::getenv(var); v && v[0] == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::unexpected(std::string("unknown path: neither ") + var + " nor HOME is set");
    return std::filesystem::path(home) / fallback;
}

std::expected<std::filesystem::path, std::string> own_folder(const char* var, const char* fallback) {
    auto base = xdg_base(var, fallback);
    if (!base) return base;
    // Each folder is kIdentifier under its base, created with its parents when missing.
    auto dir = *base / kIdentifier;
    if (auto ok = create_folder(dir); !ok) return std::unexpected(ok.error());
    return dir;
}

}  // namespace

std::expected<void, std::string> create_folder(const std::filesystem::path& dir) {
    if (auto ok = vx::create_private_dirs(dir); !ok) return std::unexpected(vx::os_error_text(ok.error()));
    return {};
}

std::expected<std::filesystem::path, std::string> settings_dir() {
    auto dir = own_folder("XDG_CONFIG_HOME", ".config");
    // The settings hold passwords: keep the folder private to the user.
    if (dir) ::chmod(dir->c_str(), 0700);
    return dir;
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
    auto dir = own_folder("XDG_DATA_HOME", ".local/share");
    // The chmod also narrows a data folder that already existed. The cache folder below gets no
    // chmod, so an existing one keeps its mode.
    if (dir) ::chmod(dir->c_str(), 0700);
    return dir;
}

std::expected<std::filesystem::path, std::string> cache_dir() { return own_folder("XDG_CACHE_HOME", ".cache"); }

std::expected<std::filesystem::path, std::string> under_data_dir(std::string_view typed) {
    std::filesystem::path p{std::string(typed)};
    if (p.is_absolute()) return p;
    // Resolving a relative path creates the data folder as a side effect.
    auto data = app_data_dir();
    if (!data) return data;
    return *data / p;
}

// Scans '%' pairs left to right; with HOME=/home/a, "%HOME%/x" gives "/home/a/x". An empty, unset
// or non-UTF-8 name copies only the first '%' and rescans from just after it, so "50%%HOME%" gives
// "50%/home/a". An unclosed '%' and all after it are copied as written.
std::string expand_env_vars(std::string_view in) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = in.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(in.substr(pos));
            return out;
        }
        out.append(in.substr(pos, open - pos));
        std::size_t close = in.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(in.substr(open));
            return out;
        }
        std::string name(in.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value && vx::valid_utf8(value)) {
            out.append(value);
            pos = close + 1;
        } else {
            out.push_back('%');
            pos = open + 1;
        }
    }
}

}  // namespace zr
