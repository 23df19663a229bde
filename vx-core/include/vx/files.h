// Small file helpers shared by the core and the program.
#pragma once

#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The whole file as bytes, or the errno of the failed open or read. With
// `follow_links` false only a plain file standing under that name itself is
// read: a symbolic link is never followed (ELOOP), a folder (EISDIR) or any
// other kind (EINVAL) is never read or waited on. A file longer than `most`
// bytes is refused with EFBIG, read no further than that.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file, bool follow_links = true,
                                                std::size_t most = std::numeric_limits<std::size_t>::max());

// Reads `fd` to its end, resuming after interruptions; the errno of a failed
// read, EFBIG past `most` bytes (read no further than that). The caller
// closes `fd`.
std::expected<std::string, int> read_all(int fd, std::size_t most = std::numeric_limits<std::size_t>::max());

// Writes all of `bytes` to `fd`, resuming after interruptions; the system's
// sentence when a write fails.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

struct ReplaceOptions {
    // Permissions of the new content (0600 for credentials). None: the file
    // replaced keeps its permissions, and a new file is the owner's only
    // (0600): what the operator writes out may hold private data.
    std::optional<unsigned> mode;
    // The temporary file's name beside `file`, reused (and truncated) by
    // every write. Empty: a short name of its own for each write,
    // ".zr-<pid>-<n>.tmp", so that concurrent writes never share one and a
    // long file name that fits does not fail for the length of its
    // temporary name; such a write first removes from the folder the plain
    // files under such names whose process has ended (a write killed
    // part-way leaves one), never following a link and never failing for it,
    // and steps past a name that is taken (a file left by an earlier process
    // of the same id) to the next number.
    std::string temp_name;
};

// Replaces `file` as a whole: writes a temporary file in the same folder,
// flushes it to disk, renames it over `file` and flushes the folder, so a
// failed or interrupted write leaves the old content, never a part of the new.
// On failure the temporary file is removed and the system's sentence answered.
std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                              const ReplaceOptions& options = {});

// Appends `bytes` to `file` as one whole record or not at all: creates the
// file (mode 0600) when missing, starts a new line first when the file's last
// line lacks its line feed (a record cut short by a crash is never continued),
// writes in one call and flushes to disk. A failed append (a full disk writes
// part of it) is cut back to the file's previous length; its sentence is
// answered.
std::expected<void, std::string> append_whole(const std::filesystem::path& file, std::string_view bytes);

struct AsideOptions {
    // Copied so that the file stays, rather than renamed away. A symbolic
    // link is copied as a link: what it points to is never read.
    bool copy = false;
    // A folder in the file's place is renamed aside too, rather than left.
    bool folders = false;
};

// Keeps `file` beside itself as "<name>.<tag>-<UTC time>" (a number added
// rather than replace an earlier copy), a plain file with mode 0600: renamed
// away, or copied as `options` say. A symbolic link is kept as the link,
// never followed. Answers the copy's path; none when there is no file, or a
// folder stands in its place and `folders` is not set.
std::expected<std::optional<std::filesystem::path>, std::string> keep_aside(const std::filesystem::path& file,
                                                                            std::string_view tag,
                                                                            const AsideOptions& options = {});

// Whether `name` is one that keep_aside or write_aside gives with `tag`:
// "<name>.<tag>-<UTC time>", with or without the number added.
bool is_aside_name(std::string_view name, std::string_view tag);

// Writes `bytes` as a new file "<name>.<tag>-<UTC time>" beside `file`, as
// keep_aside names it, and answers its path.
std::expected<std::filesystem::path, std::string> write_aside(const std::filesystem::path& file, std::string_view tag,
                                                              std::string_view bytes);

// Creates a folder and its missing parents, each new one with mode 0700 (the
// operator's files are nobody else's business); folders that exist are left
// as they are. The errno of the failure, ENOTDIR when a file is in the way.
std::expected<void, int> create_private_dirs(const std::filesystem::path& dir);

}  // namespace vx
