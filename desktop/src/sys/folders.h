// The program's three per-user folders and %NAME% expansion of typed paths.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zr {

// The program's identifier: the name of its own folders (and of its desktop
// entry).
inline constexpr const char* kIdentifier = "com.quorvex.zeriruru";

// $XDG_CONFIG_HOME (or ~/.config) / com.quorvex.zeriruru, created (0700) when missing.
std::expected<std::filesystem::path, std::string> settings_dir();
// $XDG_DATA_HOME (or ~/.local/share) / com.quorvex.zeriruru, created (0700) when missing.
std::expected<std::filesystem::path, std::string> app_data_dir();
// $XDG_CACHE_HOME (or ~/.cache) / com.quorvex.zeriruru, created (0700) when
// missing: what can be thrown away (the web engine's cache).
std::expected<std::filesystem::path, std::string> cache_dir();

// Replaces %NAME% by the environment variable NAME; what cannot be expanded
// stays as written. Never fails.
std::string expand_env_vars(std::string_view input);

// A folder or file the operator typed: as written when absolute, otherwise
// taken from the application data folder (never from the working folder).
std::expected<std::filesystem::path, std::string> under_data_dir(std::string_view typed);

// Creates a folder and its parents (new ones 0700); an existing folder is
// success.
std::expected<void, std::string> create_folder(const std::filesystem::path& dir);

}  // namespace zr
