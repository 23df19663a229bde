/*
 * Keeps a contact log in the SQLite table qso_log, and reads, searches, merges and exports it.
 * open_log creates the table and adds the newer columns, and every other function takes that
 * handle and prepares its SQL through the Stmt wrapper. Failures are reported with SQLite's own
 * message. Readers check each column's stored type first, since SQLite lets any value sit in any
 * column. list_page, import_log and export_adif skip such rows, while previous_qsos and
 * worked_summary fail on them.
 */
#include "vx/qso_store.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sqlite3.h>

#include "vx/adif.h"
#include "vx/text.h"

namespace vx {

// Deleter of Db, so a handle is closed when its Db goes away, including after a failed open.
void DbClose::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace {

// IF NOT EXISTS lets this batch run on every open; columns beyond these eight come from
// kAddedColumns.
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

// Columns added to tables written by older versions, in this order.
constexpr const char* kAddedColumns[] = {"state", "power", "comment", "my_call", "my_grid", "name", "qth"};

// COALESCE turns NULL in the added columns, found in rows written before those columns existed or
// merged by import_log, into empty text so read_row's text checks pass.
constexpr const char* kRowColumns =
    "SELECT id, call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, COALESCE(comment,''), "
    "COALESCE(my_call,''), COALESCE(my_grid,''), COALESCE(name,''), COALESCE(qth,'') FROM qso_log";

// id is left out and assigned by AUTOINCREMENT; parameters 1 to 9 follow bind_contact's order.
constexpr const char* kInsert =
    "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, "
    "name, qth) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)";

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

// A prepared statement, finalised when it goes out of scope.
class Stmt {
public:
    // A default Stmt holds no statement; prepare fills it, and the move constructor empties the
    // source so each statement is finalised exactly once.
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(st_); }

    // The SQL length is passed, so the string_view need not end in NUL; on failure the empty Stmt
    // is discarded.
    static std::expected<Stmt, std::string> prepare(sqlite3* db, std::string_view sql) {
        Stmt s;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.st_, nullptr) != SQLITE_OK)
            return std::unexpected(errmsg(db));
        s.db_ = db;
        return s;
    }
    Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

    // SQLITE_TRANSIENT makes SQLite copy the text at once, so temporaries such as the LIKE
    // patterns built in list_page can be bound.
    void text(int i, std::string_view v) {
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(st_); }
    // Resetting and clearing the bindings lets import_log reuse one statement for every row, with
    // no value carried over from the previous row.
    void reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    // Runs a statement that returns no rows.
    std::expected<void, std::string> run() {
        int rc = step();
        // SQLITE_ROW also counts as success; only the first step is taken.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(errmsg(db_));
        return {};
    }
    std::string error() const { return errmsg(db_); }
    // "column `freq_hz` holds a real number where an integer was expected"
    std::string type_error(int c, bool want_int) const {
        // Indexed by SQLite's type codes 1 to 5; any other code falls back to the empty entry.
        static constexpr const char* kinds[] = {"", "an integer", "a real number", "a text", "a blob", "NULL"};
        int t = sqlite3_column_type(st_, c);
        const char* name = sqlite3_column_name(st_, c);
        return std::string("column `") + (name ? name : "?") + "` holds " + kinds[t >= 1 && t <= 5 ? t : 0] +
               " where " + (want_int ? "an integer" : "a text") + " was expected";
    }

    bool is_int(int c) const { return sqlite3_column_type(st_, c) == SQLITE_INTEGER; }
    bool is_text(int c) const { return sqlite3_column_type(st_, c) == SQLITE_TEXT; }
    std::int64_t col_int(int c) const { return sqlite3_column_int64(st_, c); }
    // The length comes from sqlite3_column_bytes, so text with inner NUL bytes is kept whole; a
    // NULL value gives an empty string.
    std::string col_text(int c) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string();
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

// The message allocated by sqlite3_exec is freed here; when there is none, the handle's current
// message is used.
std::expected<void, std::string> exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : errmsg(db);
        sqlite3_free(msg);
        return std::unexpected(text);
    }
    return {};
}

// Opens with `flags`; a failure reads "{path}: {message}", where SQLite's
// cannot-open message also names the path.
std::expected<Db, std::string> open_db(std::string_view path, int flags, int busy_ms) {
    sqlite3* raw = nullptr;
    std::string p(path);
    // This SQLite reads URIs in every open; a name that only looks like one
    // is made a plain relative file name when the caller wants no URI.
    std::string name = !(flags & SQLITE_OPEN_URI) && p.starts_with("file:") ? "./" + p : p;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    // Wrapped at once so that a handle returned alongside a failed open is still closed.
    Db db(raw);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? errmsg(raw) : sqlite3_errstr(rc);
        // EXRESCODE yields extended codes, so only the low byte is compared with the primary code.
        if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + p;
        return std::unexpected(p + ": " + msg);
    }
    // Waits up to busy_ms for a lock held by another connection before giving SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), busy_ms);
    return db;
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

// First column of kRowColumns whose value has a foreign type, or -1.
int bad_column(const Stmt& st) {
    // Integers are expected in columns 0, 5 and 6 (id, freq_hz, time_ms) and text everywhere else;
    // a freq_hz stored as the real number 7074000.0 makes this return 5.
    for (int c = 0; c < 14; ++c) {
        bool want_int = c == 0 || c == 5 || c == 6;
        if (want_int ? !st.is_int(c) : !st.is_text(c)) return c;
    }
    return -1;
}

// Columns 0..13 of kRowColumns as a row; false when a value has another type.
bool read_row(const Stmt& st, QsoRow& r) {
    // r is left untouched when any column fails, so a reused row keeps its earlier values.
    if (bad_column(st) >= 0) return false;
    r.id = st.col_int(0);
    r.call = st.col_text(1);
    r.grid = st.col_text(2);
    r.band = st.col_text(3);
    r.mode = st.col_text(4);
    r.freq_hz = st.col_int(5);
    r.time_ms = st.col_int(6);
    r.rst_sent = st.col_text(7);
    r.rst_rcvd = st.col_text(8);
    r.comment = st.col_text(9);
    r.my_call = st.col_text(10);
    r.my_grid = st.col_text(11);
    r.name = st.col_text(12);
    r.qth = st.col_text(13);
    return true;
}

// Binds ?1..?9, the fields that adding and editing a contact share, in this
// order: call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment.
void bind_contact(Stmt& st, const QsoRow& r) {
    st.text(1, r.call);
    st.text(2, r.grid);
    st.text(3, r.band);
    st.text(4, r.mode);
    st.integer(5, r.freq_hz);
    st.integer(6, r.time_ms);
    st.text(7, r.rst_sent);
    st.text(8, r.rst_rcvd);
    st.text(9, r.comment);
}

// Prepares a fresh statement on every call and returns the new rowid, which is the id column as
// its INTEGER PRIMARY KEY.
std::expected<std::int64_t, std::string> insert_row(sqlite3* db, const QsoRow& r) {
    auto st = Stmt::prepare(db, kInsert);
    if (!st) return std::unexpected(st.error());
    bind_contact(*st, r);
    st->text(10, r.my_call);
    st->text(11, r.my_grid);
    st->text(12, r.name);
    st->text(13, r.qth);
    if (auto ok = st->run(); !ok) return std::unexpected(ok.error());
    return sqlite3_last_insert_rowid(db);
}

// 24 bytes hold any int64 in decimal, sign included.
void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::expected<Db, std::string> open_log(std::string_view path) {
    // A folder that cannot be created shows up as the open's own error.
    std::error_code ec;
    auto parent = std::filesystem::path(std::string(path)).parent_path();
    // The error from create_directories is ignored and surfaces when SQLite then cannot open the
    // file.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);

    // URI names are allowed here, and the 3000 ms busy timeout covers locks held by other
    // connections.
    auto db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 3000);
    if (!db) return db;
    if (auto ok = exec(db->get(), kCreateBatch); !ok) return std::unexpected(ok.error());
    auto have = table_columns(db->get());
    if (!have) return std::unexpected(have.error());
    // Each missing column is added as TEXT in kAddedColumns order; a column already present is
    // left as it is, whatever its type.
    for (const char* col : kAddedColumns) {
        if (std::find(have->begin(), have->end(), col) != have->end()) continue;
        std::string sql = std::string("ALTER TABLE qso_log ADD COLUMN ") + col + " TEXT";
        if (auto ok = exec(db->get(), sql.c_str()); !ok) return std::unexpected(ok.error());
    }
    return db;
}

std::expected<Db, std::string> open_read_only(std::string_view path) {
    // Opened without SQLITE_OPEN_URI, so a "file:" name is taken as a plain file; import_log uses
    // this to open its source.
    return open_db(path, SQLITE_OPEN_READONLY, 5000);
}

std::expected<QsoPage, std::string> list_page(sqlite3* db, std::string_view search, std::int64_t limit,
                                              std::int64_t offset, std::string_view sort, bool desc) {
    // The ORDER BY term comes only from these fixed strings, so sort never reaches the SQL; any
    // other value sorts by time_ms, and "band" sorts by frequency.
    const char* order = sort == "call"   ? "UPPER(call)"
                        : sort == "band" ? "freq_hz"
                        : sort == "mode" ? "mode"
                        : sort == "grid" ? "UPPER(grid)"
                                         : "time_ms";
    // The search has no wildcards of its own: % and _ are dropped from the
    // LIKE patterns, while the band comparison takes the text as typed.
    std::string q = to_upper(trim_ws(search));
    std::string s;
    for (char c : q)
        if (c != '%' && c != '_') s.push_back(c);
    // ?1 appears twice, so call and name share one pattern.
    std::string filter = q.empty() ? "1=1"
                                   : "(UPPER(call) LIKE ?1 OR UPPER(grid) LIKE ?2 OR LOWER(band) = LOWER(?3) OR "
                                     "UPPER(COALESCE(name,'')) LIKE ?1)";
    auto bind = [&](Stmt& st) {
        if (q.empty()) return;
        st.text(1, "%" + s + "%");
        st.text(2, s + "%");
        st.text(3, q);
    };

    QsoPage page;
    {
        // The count uses the same filter and bindings, so total counts every match across all
        // pages, including rows read_row later rejects.
        auto st = Stmt::prepare(db, "SELECT COUNT(*) FROM qso_log WHERE " + filter);
        if (!st) return std::unexpected(st.error());
        bind(*st);
        if (st->step() != SQLITE_ROW) return std::unexpected(st->error());
        page.total = st->col_int(0);
    }
    // Example: a limit of 0 becomes 1, and an offset of -5 becomes 0; both are written into the
    // SQL as decimal digits from append_int.
    std::int64_t n = std::clamp<std::int64_t>(limit, 1, kMaxPage);
    std::int64_t m = offset > 0 ? offset : 0;
    // Ties in the chosen order fall back to the newest time, then the highest id, so pages do not
    // overlap or skip rows.
    std::string sql = std::string(kRowColumns) + " WHERE " + filter + " ORDER BY " + order + (desc ? " DESC" : " ASC") +
                      ", time_ms DESC, id DESC LIMIT ";
    append_int(sql, n);
    sql += " OFFSET ";
    append_int(sql, m);
    auto st = Stmt::prepare(db, sql);
    if (!st) return std::unexpected(st.error());
    bind(*st);
    // A row of foreign types is left out; the page shows what could be read.
    QsoRow r;
    // Stepping stops at the first result other than SQLITE_ROW.
    while (st->step() == SQLITE_ROW)
        if (read_row(*st, r)) page.rows.push_back(r);
    return page;
}

// A duplicate is a row with the same call, band and time_ms, compared exactly. The result is empty
// for a duplicate and holds the new id otherwise.
std::expected<std::optional<std::int64_t>, std::string> add_if_new(sqlite3* db, const QsoRow& row) {
    auto st = Stmt::prepare(db, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
    if (!st) return std::unexpected(st.error());
    st->text(1, row.call);
    st->text(2, row.band);
    st->integer(3, row.time_ms);
    if (st->step() != SQLITE_ROW) return std::unexpected(st->error());
    if (st->col_int(0) != 0) return std::optional<std::int64_t>();
    auto id = insert_row(db, row);
    if (!id) return std::unexpected(id.error());
    return std::optional<std::int64_t>(*id);
}

std::expected<std::optional<std::int64_t>, std::string> add_nth(sqlite3* db, const QsoRow& row, std::int64_t nth) {
    auto st = Stmt::prepare(db,
                            "SELECT COUNT(*) FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3 AND mode = ?4");
    if (!st) return std::unexpected(st.error());
    st->text(1, row.call);
    st->text(2, row.band);
    st->integer(3, row.time_ms);
    st->text(4, row.mode);
    if (st->step() != SQLITE_ROW) return std::unexpected(st->error());
    std::int64_t count = st->col_int(0);
    // Inserts while fewer than nth rows match on call, band, time_ms and mode, with nth below 1
    // counted as 1. With nth 2, the first two identical rows are added and a third returns empty.
    if (count >= std::max<std::int64_t>(nth, 1)) return std::optional<std::int64_t>();
    auto id = insert_row(db, row);
    if (!id) return std::unexpected(id.error());
    return std::optional<std::int64_t>(*id);
}

std::expected<std::vector<QsoRow>, std::string> previous_qsos(sqlite3* db, std::string_view call, std::int64_t limit) {
    auto st = Stmt::prepare(db, std::string(kRowColumns) +
                                    " WHERE UPPER(call) = UPPER(?1) ORDER BY time_ms DESC, id DESC LIMIT ?2");
    if (!st) return std::unexpected(st.error());
    // The call is matched ignoring case after trimming.
    st->text(1, trim_ws(call));
    // Clamped to 1..kMaxPrevious and bound as an integer.
    st->integer(2, std::clamp<std::int64_t>(limit, 1, kMaxPrevious));
    std::vector<QsoRow> rows;
    QsoRow r;
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        // Unlike list_page, one row of foreign types fails the whole call, with a message naming
        // the column.
        if (!read_row(*st, r)) {
            int c = bad_column(*st);
            return std::unexpected(st->type_error(c, c == 0 || c == 5 || c == 6));
        }
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    return rows;
}

std::expected<std::vector<WorkedEntry>, std::string> worked_summary(sqlite3* db) {
    // One entry per upper-cased call, band and first four grid characters, so grids "ab12cd" and
    // "AB12" share the group "AB12". The fourth value is the latest time_ms in the group.
    auto st = Stmt::prepare(db,
                            "SELECT UPPER(call), band, UPPER(SUBSTR(grid,1,4)), MAX(time_ms) FROM qso_log "
                            "GROUP BY UPPER(call), band, UPPER(SUBSTR(grid,1,4))");
    if (!st) return std::unexpected(st.error());
    std::vector<WorkedEntry> out;
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        for (int c = 0; c < 4; ++c)
            if (c == 3 ? !st->is_int(c) : !st->is_text(c)) return std::unexpected(st->type_error(c, c == 3));
        out.push_back({st->col_text(0), st->col_text(1), st->col_text(2), st->col_int(3)});
    }
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    return out;
}

std::expected<std::uint64_t, std::string> clear_log(sqlite3* db) {
    auto st = Stmt::prepare(db, "DELETE FROM qso_log");
    if (!st) return std::unexpected(st.error());
    if (auto ok = st->run(); !ok) return std::unexpected(ok.error());
    // Number of rows the DELETE removed.
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

// my_call and my_grid are left unchanged; the result is false when no row has r.id.
std::expected<bool, std::string> update_qso(sqlite3* db, const QsoRow& r) {
    auto st = Stmt::prepare(db,
                            "UPDATE qso_log SET call=?1, grid=?2, band=?3, mode=?4, freq_hz=?5, time_ms=?6, "
                            "rst_sent=?7, rst_rcvd=?8, comment=?9, name=?10, qth=?11 WHERE id=?12");
    if (!st) return std::unexpected(st.error());
    bind_contact(*st, r);
    st->text(10, r.name);
    st->text(11, r.qth);
    st->integer(12, r.id);
    if (auto ok = st->run(); !ok) return std::unexpected(ok.error());
    return sqlite3_changes64(db) != 0;
}

std::expected<bool, std::string> delete_qso(sqlite3* db, std::int64_t id) {
    auto st = Stmt::prepare(db, "DELETE FROM qso_log WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    st->integer(1, id);
    if (auto ok = st->run(); !ok) return std::unexpected(ok.error());
    // False when no row had this id.
    return sqlite3_changes64(db) != 0;
}

// Merges the rows of another log file into db and returns how many were added. All source rows are
// read first, then written in one transaction, skipping any whose call, band and time_ms already
// exist.
std::expected<std::uint64_t, std::string> import_log(sqlite3* db, std::string_view path) {
    std::vector<QsoRow> rows;
    {
        auto src = open_read_only(path);
        if (!src) return std::unexpected(src.error());
        auto cols = table_columns(src->get());
        if (!cols) return std::unexpected(cols.error());
        // Only these eight columns are copied; the source's id, comment and other added columns
        // are not read.
        for (const char* need : {"call", "grid", "band", "mode", "freq_hz", "time_ms", "rst_sent", "rst_rcvd"})
            if (std::find(cols->begin(), cols->end(), need) == cols->end())
                return std::unexpected(std::string(path) + " has no qso_log table with a '" + need + "' column");
        auto st = Stmt::prepare(src->get(),
                                "SELECT call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd FROM qso_log "
                                "ORDER BY time_ms, id");
        if (!st) return std::unexpected(st.error());
        // Rows of foreign types are skipped; a read that breaks off fails the
        // merge before anything is written, so it never passes for complete.
        // The source's read lock ends with this block.
        int rc;
        while ((rc = st->step()) == SQLITE_ROW) {
            // Columns 4 and 5 are freq_hz and time_ms and must be integers; the remaining six must
            // be text.
            if (!st->is_int(4) || !st->is_int(5)) continue;
            bool texts = true;
            for (int c : {0, 1, 2, 3, 6, 7}) texts = texts && st->is_text(c);
            if (!texts) continue;
            QsoRow r;
            r.call = st->col_text(0);
            r.grid = st->col_text(1);
            r.band = st->col_text(2);
            r.mode = st->col_text(3);
            r.freq_hz = st->col_int(4);
            r.time_ms = st->col_int(5);
            r.rst_sent = st->col_text(6);
            r.rst_rcvd = st->col_text(7);
            rows.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) return std::unexpected(st->error());
    }

    // IMMEDIATE takes the write lock up front: a store shared with another
    // program then waits at the start instead of failing half-way on a lock
    // upgrade, and the merge stays all or nothing.
    if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
    // Rolls back only while sqlite3_get_autocommit shows a transaction still open.
    auto fail = [db](std::string msg) -> std::expected<std::uint64_t, std::string> {
        if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
        return std::unexpected(std::move(msg));
    };
    // Prepared once and reset for each row. Earlier inserts in this transaction are visible to it,
    // so rows repeated within the source itself are added only once.
    auto exists = Stmt::prepare(db, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
    if (!exists) return fail(exists.error());
    // Only eight columns are written; the added columns stay NULL and read back as empty text
    // through COALESCE.
    auto insert = Stmt::prepare(db,
                                "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) "
                                "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!insert) return fail(insert.error());
    std::uint64_t added = 0;
    for (const auto& r : rows) {
        exists->reset();
        exists->text(1, r.call);
        exists->text(2, r.band);
        exists->integer(3, r.time_ms);
        if (exists->step() != SQLITE_ROW) return fail(exists->error());
        if (exists->col_int(0) != 0) continue;
        insert->reset();
        insert->text(1, r.call);
        insert->text(2, r.grid);
        insert->text(3, r.band);
        insert->text(4, r.mode);
        insert->integer(5, r.freq_hz);
        insert->integer(6, r.time_ms);
        insert->text(7, r.rst_sent);
        insert->text(8, r.rst_rcvd);
        if (auto ok = insert->run(); !ok) return fail(ok.error());
        ++added;
    }
    if (auto ok = exec(db, "COMMIT"); !ok) return fail(ok.error());
    return added;
}

// Builds the whole log as ADIF text in time order and returns it as one string.
std::expected<std::string, std::string> export_adif(sqlite3* db) {
    auto st = Stmt::prepare(db,
                            "SELECT call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, COALESCE(comment,''), "
                            "COALESCE(my_call,''), COALESCE(my_grid,''), COALESCE(name,''), COALESCE(qth,'') "
                            "FROM qso_log ORDER BY time_ms, id");
    if (!st) return std::unexpected(st.error());
    std::string out = adif::header("ZOR log", {{"adif_ver", "3.1.0"}, {"programid", "ZOR"}}, "<eoh>\n");
    // Lengths in characters, each field followed by a blank.
    auto field = [&out](std::string_view name, std::string_view value) {
        adif::field(out, name, value, adif::Unit::Chars, " ");
    };
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        // A row with a foreign type in any exported column is skipped, as in import_log.
        if (!st->is_int(4) || !st->is_int(5)) continue;
        bool texts = true;
        for (int c : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12}) texts = texts && st->is_text(c);
        if (!texts) continue;
        auto text = [&](int c) { return st->col_text(c); };
        // time_ms becomes the ADIF date and time strings through adif::date_time_ms.
        auto [date, time] = adif::date_time_ms(st->col_int(5));
        std::int64_t freq = st->col_int(4);
        field("CALL", text(0));
        field("QSO_DATE", date);
        field("TIME_ON", time);
        field("BAND", text(2));
        // FREQ is written only for a positive frequency, in MHz: 7074000 Hz is passed as 7.074.
        if (freq > 0) field("FREQ", adif::mhz_text(static_cast<double>(freq) / 1e6));
        field("MODE", text(3));
        field("RST_SENT", text(6));
        field("RST_RCVD", text(7));
        field("GRIDSQUARE", text(1));
        // The indexes follow the SELECT above, not the order of the fields written: 9 is my_call
        // and 8 is comment.
        field("STATION_CALLSIGN", text(9));
        field("MY_GRIDSQUARE", text(10));
        field("NAME", text(11));
        field("QTH", text(12));
        field("COMMENT", text(8));
        // Every record ends with <EOR> and a newline, whatever its fields hold.
        out += "<EOR>\n";
    }
    // A read that breaks off must not pass for a complete backup.
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    return out;
}

}  // namespace vx
