#include "log/qso_transfer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <span>

#include "files/files.h"
#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "log/store_access.h"
#include "sys/folders.h"
#include "vx/files.h"
#include "vx/qso_dto.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace zr {

namespace {

// The mark an import of an earlier version kept beside the store: the number
// of contacts it had stored, as decimal text. Still read once, after an update.
std::expected<std::filesystem::path, std::string> import_mark_file() {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / "import-in-progress";
}

// More than any count of contacts takes in decimal digits, with a line end.
constexpr std::size_t kImportMarkBytes = 64;

// Keeps ImportMark::told for the store at `path`, whose mark of an import
// that has ended went (`gone`) or could not go (another program held the
// write lock): then it goes at the next chance.
void account_told(ImportMark& m, const std::string& path, bool gone) {
    if (gone) m.told.erase(path);
    else m.told.insert(path);
}

// The path of the store in use, for an account of the marks told already:
// none when `only_if_told` and no mark waits to go. The path lock is taken
// only when there is an account to keep, so that a poisoned one fails no
// command that has none.
std::optional<std::string> path_to_account(QsoDb& q, bool only_if_told) {
    {
        auto mark = q.import_mark.lock();
        if (!mark || (only_if_told && (*mark)->told.empty())) return std::nullopt;
    }
    auto open = log_in_use(q);
    if (!open) return std::nullopt;
    return open->path;
}

// As account_told for the store in use.
void account_told(QsoDb& q, bool gone) {
    auto path = path_to_account(q, gone);
    if (!path) return;
    if (auto mark = q.import_mark.lock(); mark) account_told(**mark, *path, gone);
}

}  // namespace

void drop_told_mark(QsoDb& q, sqlite3* db) {
    auto path = path_to_account(q, true);
    if (!path) return;
    auto mark = q.import_mark.lock();
    if (!mark || !(*mark)->told.contains(*path)) return;
    account_told(**mark, *path, vx::clear_import_mark(db, false).has_value());
}

void leave_merge_mark(QsoDb& q, sqlite3* db, const CurrentLog& leaving) {
    auto mark = q.import_mark.lock();
    if (!mark) return;
    if ((*mark)->merge_log == leaving.log) {
        (*mark)->merge_log = 0;
        account_told(**mark, leaving.path, vx::clear_import_mark(db).has_value());
    } else if ((*mark)->told.contains(leaving.path)) {
        // The last chance on this connection for a mark told already.
        account_told(**mark, leaving.path, vx::clear_import_mark(db, false).has_value());
    }
}

Answer cmd_qso_add_batch(App& app, const Args& args, std::string_view add_command) {
    auto items = args.record<const vx::JValue*>("items", [](const vx::JValue& v) -> std::expected<const vx::JValue*, std::string> {
        if (!v.is_array()) return std::unexpected("invalid type: " + vx::describe_unexpected(v) + ", expected a sequence");
        return &v;
    });
    if (!items) return fail(items);
    auto import_stored = args.opt_i64("import_stored");
    if (!import_stored) return fail(import_stored);
    // Records are read up to the first one that cannot be; that one fails
    // after the records before it were stored, as it would have one by one.
    std::vector<vx::BatchItem> batch;
    std::optional<std::string> unreadable;
    for (const auto& item : (*items)->arr) {
        Args one(std::string(add_command), item);
        auto qso = one.record<vx::QsoDto>("qso", vx::read_qso_dto);
        if (!qso) {
            unreadable = qso.error();
            break;
        }
        auto nth = one.opt_i64("nth");
        if (!nth) {
            unreadable = nth.error();
            break;
        }
        batch.push_back({std::move(*qso), *nth});
    }
    QsoDb& q = app.qso_db();
    return with_store(app, [&](sqlite3* db) -> Answer {
        if (*import_stored) {
            auto mark = q.import_mark.lock();
            if (!mark) return std::unexpected(mark.error());
            (*mark)->written = true;
        }
        auto done = vx::add_batch(db, batch, *import_stored);
        // This import's mark has taken the place of one told before.
        if (*import_stored && done.committed) account_told(q, true);
        Json ids = Json::array();
        for (const auto& id : done.ids) ids.push_back(id_or_null(id));
        if (!done.error && unreadable) done.error = unreadable;
        Json out = Json::object();
        out["ids"] = std::move(ids);
        out["error"] = done.error ? Json(vx::utf8_lossy(*done.error)) : Json(nullptr);
        return out;
    });
}

Answer cmd_qso_import_end(App& app, const Args&) {
    {
        auto reading = app.qso_db().reading.lock();
        if (!reading) return std::unexpected(reading.error());
        **reading = std::nullopt;
    }
    return with_store(app, [&](sqlite3* db) -> Answer {
        // The page has told what the import stored: a mark that cannot go
        // now is not told again, and goes when the lock allows.
        auto ok = vx::clear_import_mark(db);
        account_told(app.qso_db(), ok.has_value());
        if (!ok) return fail(ok);
        return Json(nullptr);
    });
}

Answer cmd_qso_import_cut_short(App& app, const Args&) {
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto mark = app.qso_db().import_mark.lock();
        if (!mark) return std::unexpected(mark.error());
        // Once per run, and never about an import of this run.
        if ((*mark)->asked || (*mark)->written) return Json(nullptr);
        (*mark)->asked = true;
        auto stored = vx::import_mark(db);
        if (!stored) return fail(stored);
        if (*stored) {
            if (auto ok = vx::clear_import_mark(db); !ok) return fail(ok);
            return Json(**stored);
        }
        auto file = import_mark_file();
        if (!file) return fail(file);
        // Read as a plain file only and bounded: a link, a pipe, a device or
        // a folder in the mark's place is never followed or waited on. It is
        // set aside instead (renamed, not read), and told as a mark that
        // cannot be read.
        auto text = vx::read_file_bytes(*file, false, kImportMarkBytes);
        if (!text && text.error() == ENOENT) return Json(nullptr);
        if (!text) {
            (void)vx::keep_aside(*file, "unreadable", {.copy = false, .folders = true});
            return Json(0);
        }
        std::error_code ec;
        std::filesystem::remove(*file, ec);
        std::int64_t n = 0;
        auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), n);
        // A mark cut short or garbled still tells that an import was interrupted.
        return Json(err == std::errc() && n >= 0 ? n : 0);
    });
}

Answer cmd_log_file_open(App& app, const Args& args) {
    auto path = args.path("path");
    if (!path) return fail(path);
    auto opened = LogFilePieces::open(*path);
    if (!opened) return std::unexpected(vx::utf8_lossy(opened.error()));
    auto reading = app.qso_db().reading.lock();
    if (!reading) return std::unexpected(reading.error());
    **reading = std::move(*opened);
    return Json(nullptr);
}

Answer cmd_log_file_piece(App& app, const Args&) {
    auto reading = app.qso_db().reading.lock();
    if (!reading) return std::unexpected(reading.error());
    if (!**reading) return std::unexpected(std::string("no log file is open for reading"));
    auto piece = (**reading)->next(kLogPieceBytes);
    if (!piece) {
        **reading = std::nullopt;
        return std::unexpected(vx::utf8_lossy(piece.error()));
    }
    if (piece->empty()) **reading = std::nullopt;
    return AnswerText(std::move(*piece));
}

Answer cmd_qso_adif(App& app, const Args&) {
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto text = vx::export_adif(db);
        if (!text) return fail(text);
        return Json(std::move(*text));
    });
}

Answer cmd_qso_export_adif(App& app, const Args& args) {
    auto name = args.text("name");
    if (!name) return fail(name);
    std::string text;
    // The connection is let go before the file is written.
    auto made = with_store(app, [&](sqlite3* db) -> Answer {
        auto adif = vx::export_adif(db);
        if (!adif) return fail(adif);
        text = std::move(*adif);
        return Json(nullptr);
    });
    if (!made) return made;
    auto path = write_export_file(*name, text);
    if (!path) return fail(path);
    return Json(*path);
}

namespace {

// The store a merge reads: the one named, else the dashboard's log.
std::expected<std::string, std::string> merge_source_path(const Args& args) {
    auto arg = args.opt_path("path");
    if (!arg) return std::unexpected(arg.error());
    if (!*arg) {
        auto found = dashboard_log_path();
        if (!found) return std::unexpected(std::string("Morvane Dashboard's log was not found on this PC"));
        return *found;
    }
    // A picked file that is no plain file would hang SQLite on a pipe or a device.
    if (auto ok = check_log_file(**arg); !ok) return std::unexpected(vx::utf8_lossy(ok.error()));
    return **arg;
}

}  // namespace

Answer cmd_qso_import_dashboard(App& app, const Args& args) {
    auto path = merge_source_path(args);
    if (!path) return fail(path);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto added = vx::import_log(db, *path);
        if (!added) return std::unexpected(vx::utf8_lossy(added.error()));
        return Json(*added);
    });
}

Answer cmd_qso_merge_open(App& app, const Args& args) {
    auto path = merge_source_path(args);
    if (!path) return fail(path);
    auto rows = vx::read_store_rows(*path);
    if (!rows) return std::unexpected(vx::utf8_lossy(rows.error()));
    auto source = std::make_shared<MergeSource>();
    source->rows = std::move(*rows);
    const std::size_t total = source->rows.size();
    auto merges = app.qso_db().merges.lock();
    if (!merges) return std::unexpected(merges.error());
    Merges& m = **merges;
    while (m.open.size() >= kOpenMerges) m.open.erase(m.open.begin());
    const std::uint64_t id = ++m.last;
    m.open.emplace(id, std::move(source));
    Json out = Json::object();
    out["merge"] = id;
    out["total"] = total;
    return out;
}

Answer cmd_qso_merge_batch(App& app, const Args& args) {
    auto id = args.u64("merge");
    if (!id) return fail(id);
    QsoDb& q = app.qso_db();
    std::shared_ptr<MergeSource> source;
    {
        auto merges = q.merges.lock();
        if (!merges) return std::unexpected(merges.error());
        auto it = (*merges)->open.find(*id);
        if (it == (*merges)->open.end()) return std::unexpected(std::string("that merge has ended"));
        source = it->second;
    }
    auto end_merge = [&] {
        if (auto merges = q.merges.lock(); merges) (*merges)->open.erase(*id);
    };
    auto answer = with_store(app, [&](sqlite3* db) -> Answer {
        auto in_use = log_in_use(q);
        if (!in_use) return fail(in_use);
        const CurrentLog& open = *in_use;
        if (source->log_number == 0) {
            source->log_number = open.log;
            source->log = open.path;
        } else if (source->log_number != open.log) {
            return std::unexpected("the merge stopped because another log was opened: " + std::to_string(source->stored) +
                                   " contacts went into " + vx::utf8_lossy(source->log) +
                                   " and none into the log now open");
        }
        const std::size_t from = source->next;
        const std::size_t to = std::min(source->rows.size(), from + kMergeBatch);
        const bool last = to >= source->rows.size();
        // Every step but the last keeps the merge's count as the store's
        // import mark, so that a run that ends in the middle of the merge is
        // told at the next start; the last step takes the mark away. A merge
        // of one step leaves none.
        std::optional<vx::MergeStep> step;
        if (!last || from > 0) step = vx::MergeStep{source->stored, last};
        if (step && !last) {
            auto mark = q.import_mark.lock();
            if (!mark) return std::unexpected(mark.error());
            (*mark)->written = true;
            (*mark)->merge_log = open.log;
        }
        auto added = vx::merge_rows(db, std::span(source->rows).subspan(from, to - from), step);
        if (auto mark = q.import_mark.lock(); step && mark) {
            // A step written leaves the merge's own mark (none after the
            // last) in the place of one told before.
            if (added) (*mark)->told.erase(open.path);
            if (!added || last) {
                if ((*mark)->merge_log == open.log) (*mark)->merge_log = 0;
                // A failed step ends the merge, and the page tells what it
                // stored: the mark of the steps before it goes too, now or
                // as soon as the lock allows.
                if (!added && from > 0) account_told(**mark, open.path, vx::clear_import_mark(db).has_value());
            }
        }
        if (!added) return std::unexpected(vx::utf8_lossy(added.error()));
        source->stored += static_cast<std::int64_t>(*added);
        source->next = to;
        Json out = Json::object();
        out["added"] = *added;
        out["merged"] = to;
        out["total"] = source->rows.size();
        return out;
    });
    if (!answer || source->next >= source->rows.size()) end_merge();
    return answer;
}

Answer cmd_read_log_file(App&, const Args& args) {
    auto path = args.path("path");
    if (!path) return fail(path);
    auto since = args.opt_u64("sinceMs");
    if (!since) return fail(since);
    auto read = read_log_file(*path, *since);
    if (!read) return std::unexpected(vx::utf8_lossy(read.error()));
    Json out = Json::object();
    out["changed"] = read->changed;
    out["mtime_ms"] = read->mtime_ms;
    out["content"] = std::move(read->content);
    return out;
}

}  // namespace zr
