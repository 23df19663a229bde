// What every QSO-log command is built on: the open store reached under its
// lock (the default store opened on first use), and failures passed up as the
// command's answer. For the log's command files only.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cmd/app.h"
#include "cmd/command.h"
#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "vx/qso_store.h"

namespace zr {

template <class T>
Answer fail(const std::expected<T, std::string>& e) {
    return std::unexpected(e.error());
}

// The store about to be in use, the one after `before`.
inline CurrentLog next_log(const std::optional<CurrentLog>& before, const LogLocation& where) {
    if (!before) return CurrentLog{where.path, where.shared, 1, 1};
    return CurrentLog{where.path, where.shared, before->opening + 1,
                      before->path == where.path ? before->log : before->log + 1};
}

// The store in use (none open: an empty one), read under the path lock.
inline std::expected<CurrentLog, std::string> log_in_use(QsoDb& q) {
    auto path = q.path.lock();
    if (!path) return std::unexpected(path.error());
    return (**path).value_or(CurrentLog{});
}

// Takes away the mark of an import told already (ImportMark::told) from the
// store in use, `db`, when it keeps one and the write lock is free; never
// waits for the lock. The conn lock held, the others not.
void drop_told_mark(QsoDb& q, sqlite3* db);

// Locks the connection, opening the default store first when none is open,
// and runs `op` on it while the lock is held; a mark told already goes
// first, when the lock allows.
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
    drop_told_mark(q, (**conn).get());
    return op((**conn).get());
}

inline Json id_or_null(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

}  // namespace zr
