// Export files the page writes, the folders it shows and the links it opens
// in the operator's own programs.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"
#include "sys/threads.h"

namespace zr {

Answer cmd_write_text_file(App& app, const Args& args);
Answer cmd_write_binary_file(App& app, const Args& args);
Answer cmd_open_data_dir(App& app, const Args& args);
Answer cmd_open_link(App& app, const Args& args);
Answer cmd_open_download_page(App& app, const Args& args);

// Starts a program with an argument list (argv[0] is the program, looked up
// on PATH) without waiting for it, reaped by a thread of `reapers`; the
// system's error text when it cannot (start_detached in sys/child_run.h).
using Launcher =
    std::function<std::expected<void, std::string>(const std::vector<std::string>& argv, Threads& reapers)>;
// Replaces the launcher (tests record instead of starting xdg-open); answers
// the previous one.
Launcher set_launcher(Launcher launcher);

// Opens a folder, web page or mail link with the desktop's default program
// (through the launcher), reaped by a thread of the App's.
std::expected<void, std::string> open_with_desktop(App& app, const std::string& target);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Where an export file goes: the folder `dir` (the exports' folder named
// `fallback` when none is given), replacing the file or appending to it.
struct ExportPlace {
    std::optional<std::string> dir;
    const char* fallback = "contests";
    bool append = false;
};

// Writes the export file `name` (checked as a bare file name) with `content`
// as it is, replaced atomically or appended as one whole record, as `place`
// says; answers the file's path as text. What write_text_file and
// write_binary_file write with, and the core's own exports.
std::expected<std::string, std::string> write_export_file(std::string_view name, std::string_view content,
                                                          const ExportPlace& place = {});

// A bare file name: not empty, no "/", "\" or ":", no leading ".", and no
// control characters.
bool valid_file_name(std::string_view name);

// The file dialog's pattern for an extension in any letter case: "adi" gives
// "*.[aA][dD][iI]", so LOG.ADI shows beside log.adi where names are case
// sensitive; "*" stays "*". Empty for an extension that holds a character
// a pattern gives a meaning to (wildcards, brackets, "/", blanks).
std::string any_case_pattern(std::string_view ext);

// Whether `url` is one of the few pages and mail addresses the program opens.
bool link_allowed(std::string_view url);

// Standard Base64 with canonical padding and no stray bits; the errors are
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}." and "Invalid padding".
std::expected<std::string, std::string> decode_base64(std::string_view in);

}  // namespace zr
