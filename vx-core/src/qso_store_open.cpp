#include "vx/qso_store.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <unistd.h>

#include "qso_store_sql.h"
#include "vx/files.h"

namespace vx {

using store::exec;
using store::Stmt;
using store::table_columns;

void DbClose::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace store {

std::expected<void, std::string> exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : store::errmsg(db);
        sqlite3_free(msg);
        return std::unexpected(text);
    }
    return {};
}

// Names of the columns of `qso_log` (none when the table is missing).
std::expected<std::vector<std::string>, std::string> table_columns(sqlite3* db) {
    auto st = Stmt::prepare(db, "SELECT name FROM pragma_table_info('qso_log')");
    if (!st) return std::unexpected(st.error());
    std::vector<std::string> names;
    int rc;
    while ((rc = st->step()) == SQLITE_ROW)
        if (st->is_text(0)) names.push_back(st->col_text(0));
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    return names;
}

}  // namespace store

namespace {

constexpr const char* kCreateBatch = R"(CREATE TABLE IF NOT EXISTS qso_log (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                call TEXT NOT NULL,
                grid TEXT NOT NULL,
                band TEXT NOT NULL,
                mode TEXT NOT NULL,
                freq_hz INTEGER NOT NULL,
                time_ms INTEGER NOT NULL,
                rst_sent TEXT NOT NULL,
                rst_rcvd TEXT NOT NULL
            );
            CREATE INDEX IF NOT EXISTS idx_qso_log_call ON qso_log(call);
            CREATE INDEX IF NOT EXISTS idx_qso_log_time ON qso_log(time_ms);)";

// Indexes the store adds to files that lack them: the case-insensitive call
// comparison of the previous contacts (and its order by time) seeks in the
// first, and sorting by call reads it instead of the table, with the few
// calls it orders otherwise found in the second. A file that cannot be
// changed works without them, only slower.
constexpr const char* kAddedIndexes =
    "CREATE INDEX IF NOT EXISTS idx_qso_log_call_nocase ON qso_log(call COLLATE NOCASE, time_ms);"
    "CREATE INDEX IF NOT EXISTS idx_qso_log_call_odd ON qso_log(id) WHERE " VX_ODD_CALL;

// Columns added to tables written by older versions, in this order.
constexpr const char* kAddedColumns[] = {"state", "power", "comment", "my_call", "my_grid", "name", "qth"};

// Opens with `flags`; a failure reads "{path}: {message}", where SQLite's
// cannot-open message also names the path.
std::expected<Db, std::string> open_db(std::string_view path, int flags, int busy_ms) {
    sqlite3* raw = nullptr;
    std::string p(path);
    // This SQLite reads URIs in every open; a name that only looks like one
    // is made a plain relative file name when the caller wants no URI.
    std::string name = !(flags & SQLITE_OPEN_URI) && p.starts_with("file:") ? "./" + p : p;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? store::errmsg(raw) : sqlite3_errstr(rc);
        if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + p;
        return std::unexpected(p + ": " + msg);
    }
    sqlite3_busy_timeout(db.get(), busy_ms);
    return db;
}

}  // namespace

std::expected<Db, std::string> open_log(std::string_view path) {
    // A folder that cannot be created shows up as the open's own error.
    const std::string name(path);
    auto parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) (void)create_private_dirs(parent);
    // A new store is the operator's alone: create it 0600 before SQLite does
    // (0644); its journal files take the store's mode.
    if (!name.empty() && name != ":memory:" && !name.starts_with("file:")) {
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }

    auto db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 3000);
    if (!db) return db;
    if (auto ok = exec(db->get(), kCreateBatch); !ok) return std::unexpected(ok.error());
    auto have = table_columns(db->get());
    if (!have) return std::unexpected(have.error());
    for (const char* col : kAddedColumns) {
        if (std::find(have->begin(), have->end(), col) != have->end()) continue;
        std::string sql = std::string("ALTER TABLE qso_log ADD COLUMN ") + col + " TEXT";
        if (auto ok = exec(db->get(), sql.c_str()); !ok) return std::unexpected(ok.error());
    }
    // Only speed depends on these: a read-only file, or one another program
    // holds locked right now, is used without them.
    if (sqlite3_db_readonly(db->get(), "main") == 0) (void)exec(db->get(), kAddedIndexes);
    return db;
}

std::expected<Db, std::string> open_read_only(std::string_view path) {
    return open_db(path, SQLITE_OPEN_READONLY, 5000);
}

}  // namespace vx
