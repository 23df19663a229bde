/*
 * Each command reads all its arguments first and answers with the first one that fails. It then
 * does its store work in a lambda handed to with_store, which receives the sqlite3 connection, and
 * answers with JSON or text built from the vx results. Only cmd_qso_use_path opens a connection
 * itself, installing it together with the CurrentLog under the conn and path locks.
 * cmd_qso_log_stamp reads that CurrentLog again from inside with_store to pair the connection's
 * change mark with its opening number.
 */
#include "log/qso_db.h"

#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "log/qso_transfer.h"
#include "log/store_access.h"
#include "log/worked_summary.h"
#include "vx/qso_dto.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace zr {

namespace {

// One DTO object per row, in the order the store gave them; no rows give an empty array.
Json rows_json(const std::vector<vx::QsoRow>& rows) {
    Json a = Json::array();
    for (const auto& r : rows) a.push_back(vx::qso_dto_json(r));
    return a;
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
    // Only the total of this one-row first page is used. It becomes the answer's count, and if the
    // read fails, the switch stops before any lock is taken.
    auto count = vx::list_page(db->get(), "", 1, 0, "time", true);
    if (!count) return fail(count);
    QsoDb& q = app.qso_db();
    {
        // The locks are taken conn then path, the order QsoDb sets. When either lock is poisoned,
        // the command fails and the newly opened connection is dropped unused.
        auto conn = q.conn.lock();
        if (!conn) return std::unexpected(conn.error());
        // Under the conn lock, so no command sees the new connection with the old path.
        auto path = q.path.lock();
        if (!path) return std::unexpected(path.error());
        // next_log gets the current entry, which is empty before any store was opened, and the
        // resolved location.
        CurrentLog next = next_log(**path, *where);
        // The log in use opened again (as a page that reloads does at its
        // start) is no switch: a merge into it goes on, and its mark stays.
        if (**conn && **path && (**path)->log != next.log) leave_merge_mark(q, (**conn).get(), ***path);
        **conn = std::move(*db);
        **path = std::move(next);
    }
    // shared reports whether the path is the decoder's own store, as resolve_log_path found it.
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
        // Without sort or desc, the page is ordered by time, descending.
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
        // Only the presence of nth is tested, so an nth of 0 still goes through add_nth. The
        // parsed record is copied into row first.
        auto id = *nth ? vx::add_nth(db, row, **nth) : vx::add_if_new(db, row);
        if (!id) return fail(id);
        return id_or_null(*id);
    });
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
        // JSON is written when packed is absent or false, and also when write_packed_summary
        // returns false.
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
        // Without a CurrentLog the opening reads 0. For example, opening 3 with marks others 12
        // and own 5 gives the stamp "3.12.5".
        vx::append_int(stamp, static_cast<std::int64_t>(open ? open->opening : 0));
        for (std::int64_t n : {mark->others, mark->own}) {
            stamp += '.';
            vx::append_int(stamp, n);
        }
        return Json(stamp);
    });
}

}  // namespace zr
