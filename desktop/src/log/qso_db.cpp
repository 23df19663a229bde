#include "log/qso_db.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <unordered_map>

#include "files/files.h"
#include "log/adif_log.h"
#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "sys/folders.h"
#include "vx/adif_backup.h"
#include "vx/files.h"
#include "vx/qso_dto.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace zr {

namespace {

template <class T>
Answer fail(const std::expected<T, std::string>& e) {
    return std::unexpected(e.error());
}

// The store about to be in use, the one after `before`.
CurrentLog next_log(const std::optional<CurrentLog>& before, const LogLocation& where) {
    return CurrentLog{where.path, where.shared, before ? before->opening + 1 : 1};
}

// Locks the connection, opening the default store first when none is open,
// and runs `op` on it while the lock is held.
template <class Op>
Answer with_store(App& app, Op op) {
    QsoDb& q = app.qso_db();
    auto conn = q.conn.lock();
    if (!conn) return std::unexpected(conn.error());
    if (!**conn) {
        auto where = resolve_log_path("");
        if (!where) return fail(where);
        auto db = vx::open_log(where->path);
        if (!db) return fail(db);
        **conn = std::move(*db);
        auto path = q.path.lock();
        if (!path) return std::unexpected(path.error());
        **path = next_log(**path, *where);
    }
    return op((**conn).get());
}

Json rows_json(const std::vector<vx::QsoRow>& rows) {
    Json a = Json::array();
    for (const auto& r : rows) a.push_back(vx::qso_dto_json(r));
    return a;
}

// Appends s as a JSON string, escaped as the answers' JSON writer escapes it
// (s is valid UTF-8, which is kept as it is).
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The text as the answers carry it: as it is when it is UTF-8, else with
// every bad sequence replaced (kept in `scratch`).
std::string_view lossy(std::string_view s, std::string& scratch) {
    if (vx::valid_utf8(s)) return s;
    scratch = vx::utf8_lossy(s);
    return scratch;
}

// The worked summary as JSON: one array per call, the call, then band,
// square and newest time of each of its entries. The entries of a call
// follow each other, so the call is sent once and the page resolves it once.
// Written straight as text: a value tree of the entries cost more than the
// store's own work (bench/README.md).
void write_summary_json(std::string& out, const std::vector<vx::WorkedEntry>& entries) {
    std::string scratch;
    out.reserve(entries.size() * 28 + 2);
    out += '[';
    for (std::size_t i = 0; i < entries.size();) {
        const auto& call = entries[i].call;
        if (i > 0) out += ',';
        out += '[';
        append_json_string(out, lossy(call, scratch));
        for (; i < entries.size() && entries[i].call == call; ++i) {
            const auto& e = entries[i];
            out += ',';
            append_json_string(out, lossy(e.band, scratch));
            out += ',';
            append_json_string(out, lossy(e.grid4, scratch));
            out += ',';
            vx::append_int(out, e.time_ms);
        }
        out += ']';
    }
    out += ']';
}

// The digits of a packed number: base 64, each digit the character '0' + d.
constexpr int kPackedBits = 6;

int packed_width(std::uint64_t most) {
    int w = 1;
    while (w < 11 && (most >> (kPackedBits * w)) != 0) ++w;
    return w;
}

void append_packed(std::string& out, std::uint64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) out += static_cast<char>('0' + ((v >> (kPackedBits * k)) & 63));
}

// The worked summary packed for the page (smaller than the JSON, and read
// back with a loop over the digits instead of a JSON value for every number
// and text; the runs are in bench/README.md): a line of JSON
//   [t0, wt, wn, wi, texts, calls]
// then, for each call in `calls`, its number of entries (wn digits), and for
// each entry the places of its band and of its square in `texts` (wi digits
// each) and its time less t0 (wt digits). Numbers are written as base-64
// digits, most significant first, each the character '0' + d. Bands and
// squares stand once each in `texts`. False (nothing written) when a time
// would not come back exactly as t0 plus an offset in a double.
bool write_packed_summary(std::string& out, const std::vector<vx::WorkedEntry>& entries) {
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    std::int64_t t0 = 0, t1 = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t t = entries[i].time_ms;
        if (t > kExact || t < -kExact) return false;
        t0 = i == 0 ? t : std::min(t0, t);
        t1 = i == 0 ? t : std::max(t1, t);
    }
    if (t1 - t0 > kExact) return false;
    std::string scratch;
    std::unordered_map<std::string, std::uint32_t> place;
    std::vector<std::uint32_t> places;  // band, square, band, square, ...
    places.reserve(entries.size() * 2);
    std::string texts = "[";
    auto text_place = [&](std::string_view s) {
        auto [it, added] = place.try_emplace(std::string(lossy(s, scratch)), static_cast<std::uint32_t>(place.size()));
        if (added) {
            if (it->second > 0) texts += ',';
            append_json_string(texts, it->first);
        }
        places.push_back(it->second);
    };
    std::string calls = "[";
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 0; i < entries.size();) {
        const auto& call = entries[i].call;
        if (i > 0) calls += ',';
        append_json_string(calls, lossy(call, scratch));
        std::uint32_t n = 0;
        for (; i < entries.size() && entries[i].call == call; ++i, ++n) {
            text_place(entries[i].band);
            text_place(entries[i].grid4);
        }
        counts.push_back(n);
    }
    texts += ']';
    calls += ']';
    const int wt = packed_width(static_cast<std::uint64_t>(t1 - t0));
    const int wn = packed_width(counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end()));
    const int wi = packed_width(place.empty() ? 0 : place.size() - 1);
    out.reserve(texts.size() + calls.size() + counts.size() * wn + entries.size() * (2 * wi + wt) + 64);
    out += '[';
    vx::append_int(out, t0);
    for (int w : {wt, wn, wi}) {
        out += ',';
        vx::append_int(out, w);
    }
    out += ',';
    out += texts;
    out += ',';
    out += calls;
    out += "]\n";
    std::size_t e = 0;
    for (std::uint32_t n : counts) {
        append_packed(out, n, wn);
        for (std::uint32_t k = 0; k < n; ++k, ++e) {
            append_packed(out, places[2 * e], wi);
            append_packed(out, places[2 * e + 1], wi);
            append_packed(out, static_cast<std::uint64_t>(entries[e].time_ms - t0), wt);
        }
    }
    return true;
}

Json id_or_null(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

Json path_or_null(const std::optional<std::string>& p) { return p ? Json(vx::utf8_lossy(*p)) : Json(nullptr); }

// The mark an import of an earlier version kept beside the store: the number
// of contacts it had stored, as decimal text. Still read once, after an update.
std::expected<std::filesystem::path, std::string> import_mark_file() {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / "import-in-progress";
}

// More than any count of contacts takes in decimal digits, with a line end.
constexpr std::size_t kImportMarkBytes = 64;

// The store of `opening` is about to be let go (the conn lock held): a merge
// in steps that keeps its mark there has ended, so the mark goes now, while a
// connection to that store is still open. A mark that cannot be taken away
// stays, and a later start tells it.
void leave_merge_mark(QsoDb& q, sqlite3* db, std::uint64_t opening) {
    auto mark = q.import_mark.lock();
    if (!mark || (*mark)->merge_opening != opening) return;
    if (vx::clear_import_mark(db)) (*mark)->merge_opening = 0;
}

}  // namespace

Answer cmd_qso_use_path(App& app, const Args& args) {
    auto arg = args.path("path");
    if (!arg) return fail(arg);
    // Open the new store before touching the old one, so a failing switch
    // leaves the store in use as it was.
    auto where = resolve_log_path(*arg);
    if (!where) return fail(where);
    auto db = vx::open_log(where->path);
    if (!db) return fail(db);
    auto count = vx::list_page(db->get(), "", 1, 0, "time", true);
    if (!count) return fail(count);
    QsoDb& q = app.qso_db();
    {
        auto conn = q.conn.lock();
        if (!conn) return std::unexpected(conn.error());
        // Under the conn lock, so no command sees the new connection with the old path.
        auto path = q.path.lock();
        if (!path) return std::unexpected(path.error());
        if (**conn && **path) leave_merge_mark(q, (**conn).get(), (**path)->opening);
        **conn = std::move(*db);
        **path = next_log(**path, *where);
    }
    Json out = Json::object();
    out["path"] = vx::utf8_lossy(where->path);
    out["shared"] = where->shared;
    out["count"] = count->total;
    return out;
}

Answer cmd_qso_list(App& app, const Args& args) {
    auto search = args.text("search");
    if (!search) return fail(search);
    auto limit = args.i64("limit");
    if (!limit) return fail(limit);
    auto offset = args.i64("offset");
    if (!offset) return fail(offset);
    auto sort = args.opt_text("sort");
    if (!sort) return fail(sort);
    auto desc = args.opt_bool("desc");
    if (!desc) return fail(desc);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto page = vx::list_page(db, *search, *limit, *offset, sort->value_or("time"), desc->value_or(true));
        if (!page) return fail(page);
        Json out = Json::object();
        out["total"] = page->total;
        out["rows"] = rows_json(page->rows);
        return out;
    });
}

Answer cmd_qso_add(App& app, const Args& args) {
    auto qso = args.record<vx::QsoDto>("qso", vx::read_qso_dto);
    if (!qso) return fail(qso);
    auto nth = args.opt_i64("nth");
    if (!nth) return fail(nth);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto row = *qso;
        auto id = *nth ? vx::add_nth(db, row, **nth) : vx::add_if_new(db, row);
        if (!id) return fail(id);
        return id_or_null(*id);
    });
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
    return with_store(app, [&](sqlite3* db) -> Answer {
        if (*import_stored) {
            auto mark = app.qso_db().import_mark.lock();
            if (!mark) return std::unexpected(mark.error());
            (*mark)->written = true;
        }
        auto done = vx::add_batch(db, batch, *import_stored);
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
        if (auto ok = vx::clear_import_mark(db); !ok) return fail(ok);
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

Answer cmd_qso_previous(App& app, const Args& args) {
    auto call = args.text("call");
    if (!call) return fail(call);
    auto limit = args.i64("limit");
    if (!limit) return fail(limit);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto rows = vx::previous_qsos(db, *call, *limit);
        if (!rows) return fail(rows);
        return rows_json(*rows);
    });
}

Answer cmd_qso_update(App& app, const Args& args) {
    auto qso = args.record<vx::QsoDto>("qso", vx::read_qso_dto);
    if (!qso) return fail(qso);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto changed = vx::update_qso(db, *qso);
        if (!changed) return fail(changed);
        return Json(*changed);
    });
}

Answer cmd_qso_delete(App& app, const Args& args) {
    auto id = args.i64("id");
    if (!id) return fail(id);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto gone = vx::delete_qso(db, *id);
        if (!gone) return fail(gone);
        return Json(*gone);
    });
}

Answer cmd_qso_clear(App& app, const Args&) {
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto n = vx::clear_log(db);
        if (!n) return fail(n);
        return Json(*n);
    });
}

Answer cmd_qso_worked_summary(App& app, const Args& args) {
    auto packed = args.opt_bool("packed");
    if (!packed) return fail(packed);
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto entries = vx::worked_summary(db);
        if (!entries) return fail(entries);
        std::string out;
        if (!packed->value_or(false) || !write_packed_summary(out, *entries)) write_summary_json(out, *entries);
        return AnswerText(std::move(out));
    });
}

Answer cmd_qso_log_stamp(App& app, const Args&) {
    return with_store(app, [&](sqlite3* db) -> Answer {
        auto mark = vx::change_mark(db);
        if (!mark) return fail(mark);
        // Under the conn lock: the opening that goes with this connection.
        auto path = app.qso_db().path.lock();
        if (!path) return std::unexpected(path.error());
        std::string stamp;
        const std::optional<CurrentLog>& open = **path;
        vx::append_int(stamp, static_cast<std::int64_t>(open ? open->opening : 0));
        for (std::int64_t n : {mark->others, mark->own}) {
            stamp += '.';
            vx::append_int(stamp, n);
        }
        return Json(stamp);
    });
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
        CurrentLog open;
        {
            auto path = q.path.lock();
            if (!path) return std::unexpected(path.error());
            if (**path) open = ***path;
        }
        if (source->opening == 0) {
            source->opening = open.opening;
            source->log = open.path;
        } else if (source->opening != open.opening) {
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
            (*mark)->merge_opening = open.opening;
        }
        auto added = vx::merge_rows(db, std::span(source->rows).subspan(from, to - from), step);
        if (step && (!added || last)) {
            // A failed step ends the merge, and the page tells what it
            // stored: the mark of the steps before it goes too.
            const bool gone = added || from == 0 || vx::clear_import_mark(db);
            if (auto mark = q.import_mark.lock(); mark && gone && (*mark)->merge_opening == open.opening)
                (*mark)->merge_opening = 0;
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

Answer cmd_find_dashboard_log(App&, const Args&) { return path_or_null(dashboard_log_path()); }

Answer cmd_find_decoder_log(App&, const Args&) { return path_or_null(decoder_log_path()); }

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

Answer cmd_log_qso(App&, const Args& args) {
    auto adif = args.text("adif");
    if (!adif) return fail(adif);
    auto dir = args.opt_path("dir");
    if (!dir) return fail(dir);
    auto file = ensure_adif_log(*dir);
    if (!file) return fail(file);
    if (auto ok = vx::append_adif_record(*file, *adif); !ok) return fail(ok);
    return Json(vx::utf8_lossy(file->string()));
}

}  // namespace zr
