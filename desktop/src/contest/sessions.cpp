#include "contest/sessions.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "sys/folders.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAsideTag = "damaged";

std::expected<fs::path, std::string> sessions_folder() {
    auto data = app_data_dir();
    if (!data) return data;
    fs::path dir = *data / "contests" / "sessions";
    if (auto ok = create_folder(dir); !ok) return std::unexpected(ok.error());
    return dir;
}

// Whether the bytes can be handed to the page as a session: UTF-8 JSON whose
// value is an object.
bool readable_session(const std::string& bytes) {
    if (!vx::valid_utf8(bytes)) return false;
    auto body = vx::trim_ws(bytes);
    if (body.empty() || body.front() != '{') return false;
    return Json::accept(body);
}

std::expected<fs::path, std::string> session_file(const Args& args) {
    auto id = args.text("id");
    if (!id) return std::unexpected(id.error());
    if (!valid_session_id(*id)) return std::unexpected(std::string("invalid contest session id"));
    auto dir = sessions_folder();
    if (!dir) return dir;
    return *dir / (*id + ".json");
}

std::string path_json(const fs::path& p) { return vx::utf8_lossy(p.string()); }

// Replaces a session's file whole. One temporary name per session: a write
// cut short by a crash leaves one file, reused by the next save.
std::expected<void, std::string> write_session(const fs::path& file, std::string_view text) {
    return vx::replace_file(file, text, {.mode = 0600, .temp_name = "." + file.filename().string() + ".tmp"});
}

// What the load makes of an entry of the sessions folder.
enum class Found { session, left, aside };

// Sessions are plain files named "<id>.json". Copies kept aside earlier and
// the temporary files of write_session (".<id>.json.tmp") stay where they are; anything else
// no session is saved as, but that could be taken for one (a link, a hidden
// file, a folder), is set aside like a file that cannot be read, so that it
// is named to the operator once and never followed.
Found what_is(std::string_view name, const fs::file_status& st) {
    if (vx::is_aside_name(name, kAsideTag)) return Found::left;
    constexpr std::string_view temp_end = ".json.tmp";
    if (fs::is_regular_file(st) && name.size() > temp_end.size() + 1 && name.starts_with('.') &&
        name.ends_with(temp_end) && valid_session_id(name.substr(1, name.size() - 1 - temp_end.size())))
        return Found::left;
    if (fs::is_symlink(st) || fs::is_directory(st) || name.starts_with('.')) return Found::aside;
    if (!name.ends_with(".json")) return Found::left;
    return Found::session;
}

// The sessions that took a contact lately, as stored: a contact adds to the
// parsed session instead of the page sending all of it again. An entry is
// used only while the file is the one it was read from or written as.
struct Cached {
    struct stat st {};
    Json doc;
};
std::mutex g_cache_mutex;
std::map<fs::path, Cached> g_cache;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void forget(const fs::path& file) {
    std::lock_guard lk(g_cache_mutex);
    g_cache.erase(file);
}

}  // namespace

bool valid_session_id(std::string_view id) {
    if (id.empty() || id.size() > 100) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

Answer cmd_contest_load(App&, const Args&) {
    auto dir = sessions_folder();
    if (!dir) return std::unexpected(dir.error());
    std::vector<std::pair<fs::path, Found>> files;
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code gone;
        const fs::file_status st = it->symlink_status(gone);
        if (gone) continue;
        if (auto found = what_is(it->path().filename().string(), st); found != Found::left)
            files.emplace_back(it->path(), found);
    }
    if (ec) return std::unexpected(vx::os_error_text(ec.value()));
    std::sort(files.begin(), files.end());

    Json sessions = Json::array(), kept = Json::array();
    for (const auto& [file, found] : files) {
        const std::string stem = file.stem().string();
        // Read without following a link that took the file's place since it was listed.
        std::expected<std::string, int> bytes = std::unexpected(EINVAL);
        if (found == Found::session) bytes = vx::read_file_bytes(file, false);
        // A name no session is saved under would never be written again.
        if (bytes && valid_session_id(stem) && readable_session(*bytes)) {
            sessions.push_back({{"file", path_json(file.filename())}, {"text", std::move(*bytes)}});
            continue;
        }
        // Never deleted: renamed so that it is not read again, and named to
        // the operator. When even that fails it stays where it is.
        auto aside = vx::keep_aside(file, kAsideTag, {.copy = false, .folders = true});
        kept.push_back(path_json(aside && *aside ? **aside : file));
    }
    return Json{{"sessions", std::move(sessions)}, {"kept", std::move(kept)}};
}

Answer cmd_contest_save(App&, const Args& args) {
    auto file = session_file(args);
    if (!file) return std::unexpected(file.error());
    auto json = args.text("json");
    if (!json) return std::unexpected(json.error());
    auto keep = args.opt_bool("keep");
    if (!keep) return std::unexpected(keep.error());
    Json answer = nullptr;
    if (keep->value_or(false)) {
        auto kept = vx::keep_aside(*file, kAsideTag, {.copy = true, .folders = false});
        if (!kept) return std::unexpected("the damaged contest log could not be kept aside: " + kept.error());
        if (*kept) answer = path_json(**kept);
    }
    forget(*file);
    if (auto ok = write_session(*file, *json); !ok) return std::unexpected(ok.error());
    return answer;
}

Answer cmd_contest_add(App&, const Args& args) {
    auto file = session_file(args);
    if (!file) return std::unexpected(file.error());
    auto entry_text = args.text("entry");
    if (!entry_text) return std::unexpected(entry_text.error());
    auto fields_text = args.text("fields");
    if (!fields_text) return std::unexpected(fields_text.error());
    Json entry = Json::parse(*entry_text, nullptr, false), fields = Json::parse(*fields_text, nullptr, false);
    if (!entry.is_object() || !fields.is_object() || fields.contains("entries"))
        return std::unexpected(std::string("invalid contest contact"));

    std::lock_guard lk(g_cache_mutex);
    struct stat st;
    if (::lstat(file->c_str(), &st) != 0) return std::unexpected(vx::os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("the stored contest log cannot be read"));
    auto it = g_cache.find(*file);
    if (it == g_cache.end() || !same_file(it->second.st, st)) {
        g_cache.erase(*file);
        auto bytes = vx::read_file_bytes(*file, false);
        if (!bytes) return std::unexpected(vx::os_error_text(bytes.error()));
        Json doc = Json::parse(*bytes, nullptr, false);
        if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array())
            return std::unexpected(std::string("the stored contest log cannot be read"));
        it = g_cache.emplace(*file, Cached{st, std::move(doc)}).first;
    }
    Json next = std::move(it->second.doc);
    g_cache.erase(it);
    next["entries"].push_back(std::move(entry));
    for (auto& [key, value] : fields.items()) next[key] = value;
    if (auto ok = write_session(*file, next.dump()); !ok) return std::unexpected(ok.error());
    if (::lstat(file->c_str(), &st) == 0) g_cache.emplace(*file, Cached{st, std::move(next)});
    return Json(nullptr);
}

Answer cmd_contest_delete(App&, const Args& args) {
    auto file = session_file(args);
    if (!file) return std::unexpected(file.error());
    forget(*file);
    if (::unlink(file->c_str()) != 0) {
        if (errno == ENOENT) return Json(nullptr);
        return std::unexpected(vx::os_error_text(errno));
    }
    if (int dfd = ::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Json(nullptr);
}

Answer cmd_contest_keep(App&, const Args& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    auto text = args.text("text");
    if (!text) return std::unexpected(text.error());
    if (!valid_file_name(*name)) return std::unexpected(std::string("invalid file name"));
    auto dir = sessions_folder();
    if (!dir) return std::unexpected(dir.error());
    auto kept = vx::write_aside(*dir / *name, kAsideTag, *text);
    if (!kept) return std::unexpected(kept.error());
    return Json(path_json(*kept));
}

}  // namespace zr
