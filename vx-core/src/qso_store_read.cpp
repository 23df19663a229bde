#include "vx/qso_store.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <tuple>
#include <sqlite3.h>
#include <unistd.h>

#include "vx/adif.h"
#include "vx/files.h"
#include "vx/text.h"

namespace vx {

void DbClose::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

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

// The calls that the NOCASE index orders otherwise than UPPER(call) does.
// NOCASE folds letters to lower case, so [\]^_` (between Z and a) come before
// the letters for it and after them for UPPER; it stops comparing at a NUL
// byte; and a value that is no text sorts apart from the text UPPER makes of
// it. Every other call has the same place in both orders, and calls equal in
// one are equal in the other.
#define VX_ODD_CALL "(typeof(call) <> 'text' OR call GLOB '*[[-`]*' OR instr(call, char(0)) > 0)"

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

// A text column of a listed row: cut to kListedTextChars characters when
// longer. A shorter value keeps its type, so a foreign type still shows.
std::string listed_text(std::string_view col, bool may_be_null) {
    const std::string n = std::to_string(kListedTextChars);
    const std::string c(col);
    const std::string whole = may_be_null ? "COALESCE(" + c + ",'')" : c;
    return "CASE WHEN LENGTH(" + c + ") > " + n + " THEN SUBSTR(" + c + ", 1, " + n + ") ELSE " + whole + " END";
}

const std::string kRowColumns = [] {
    std::string sql = "SELECT id";
    for (const char* c : {"call", "grid", "band", "mode"}) sql += ", " + listed_text(c, false);
    sql += ", freq_hz, time_ms";
    for (const char* c : {"rst_sent", "rst_rcvd"}) sql += ", " + listed_text(c, false);
    for (const char* c : {"comment", "my_call", "my_grid", "name", "qth"}) sql += ", " + listed_text(c, true);
    return sql + " FROM qso_log";
}();

constexpr const char* kInsert =
    "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, "
    "name, qth) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)";

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

// A prepared statement, finalised when it goes out of scope.
class Stmt {
public:
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(st_); }

    static std::expected<Stmt, std::string> prepare(sqlite3* db, std::string_view sql) {
        Stmt s;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.st_, nullptr) != SQLITE_OK)
            return std::unexpected(errmsg(db));
        s.db_ = db;
        return s;
    }
    Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

    void text(int i, std::string_view v) {
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(st_); }
    void reset() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    // Runs a statement that returns no rows.
    std::expected<void, std::string> run() {
        int rc = step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(errmsg(db_));
        return {};
    }
    std::string error() const { return errmsg(db_); }
    sqlite3_stmt* raw() const { return st_; }
    // "column `freq_hz` holds a real number where an integer was expected"
    std::string type_error(int c, bool want_int) const {
        static constexpr const char* kinds[] = {"", "an integer", "a real number", "a text", "a blob", "NULL"};
        int t = sqlite3_column_type(st_, c);
        const char* name = sqlite3_column_name(st_, c);
        return std::string("column `") + (name ? name : "?") + "` holds " + kinds[t >= 1 && t <= 5 ? t : 0] +
               " where " + (want_int ? "an integer" : "a text") + " was expected";
    }

    bool is_int(int c) const { return sqlite3_column_type(st_, c) == SQLITE_INTEGER; }
    bool is_text(int c) const { return sqlite3_column_type(st_, c) == SQLITE_TEXT; }
    std::int64_t col_int(int c) const { return sqlite3_column_int64(st_, c); }
    std::string col_text(int c) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string();
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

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
    Db db(raw);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? errmsg(raw) : sqlite3_errstr(rc);
        if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + p;
        return std::unexpected(p + ": " + msg);
    }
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
    for (int c = 0; c < 14; ++c) {
        bool want_int = c == 0 || c == 5 || c == 6;
        if (want_int ? !st.is_int(c) : !st.is_text(c)) return c;
    }
    return -1;
}

// Columns 0..13 of kRowColumns as a row; false when a value has another type.
bool read_row(const Stmt& st, QsoRow& r) {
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

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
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

namespace {

// The rows with these ids, in this order. As in a listing, a row of foreign
// types is left out, and a read that fails ends the list there.
std::vector<QsoRow> rows_by_id(sqlite3* db, const std::vector<std::int64_t>& ids) {
    std::vector<QsoRow> rows;
    if (ids.empty()) return rows;
    auto st = Stmt::prepare(db, std::string(kRowColumns) + " WHERE id = ?1");
    if (!st) return rows;
    QsoRow r;
    for (auto id : ids) {
        st->reset();
        st->integer(1, id);
        int rc = st->step();
        if (rc == SQLITE_ROW) {
            if (read_row(*st, r)) rows.push_back(r);
        } else if (rc != SQLITE_DONE) {
            break;
        }
    }
    return rows;
}

// The ids a statement answers in its first column; a read that fails ends the list.
std::vector<std::int64_t> ids_of(Stmt& st) {
    std::vector<std::int64_t> ids;
    while (st.step() == SQLITE_ROW) ids.push_back(st.col_int(0));
    return ids;
}

std::expected<std::int64_t, std::string> count_of(Stmt& st) {
    if (st.step() != SQLITE_ROW) return std::unexpected(st.error());
    return st.col_int(0);
}

// Rows a statement over kRowColumns answers. As in a listing, a row of
// foreign types is left out, and a read that fails ends the list there.
std::vector<QsoRow> rows_of(Stmt& st) {
    std::vector<QsoRow> rows;
    QsoRow r;
    while (st.step() == SQLITE_ROW)
        if (read_row(st, r)) rows.push_back(r);
    return rows;
}

// The listing's time order: newest or oldest first, equal times newest id
// first. A second `time_ms` term would change no answer, but it keeps SQLite
// from reading the order straight off the time index (a deep page then sorts
// the whole table).
std::string time_order(bool desc) { return std::string(" ORDER BY time_ms ") + (desc ? "DESC" : "ASC") + ", id DESC"; }

// One page in time order without a search. The row at the page's start is
// found in the time index alone (no row is read to be thrown away), and the
// page is read from there by seeking. Stores whose times are not all integers
// are paged by offset.
std::vector<QsoRow> time_page(sqlite3* db, bool desc, std::int64_t n, std::int64_t m) {
    const std::string order = time_order(desc);
    auto by_offset = [&]() -> std::vector<QsoRow> {
        std::string sql = std::string(kRowColumns) + order + " LIMIT ";
        append_int(sql, n);
        sql += " OFFSET ";
        append_int(sql, m);
        auto st = Stmt::prepare(db, sql);
        return st ? rows_of(*st) : std::vector<QsoRow>{};
    };
    if (m == 0) return by_offset();
    std::string at = "SELECT time_ms, id FROM qso_log" + order + " LIMIT 1 OFFSET ";
    append_int(at, m);
    auto start = Stmt::prepare(db, at);
    if (!start || start->step() != SQLITE_ROW) return {};
    auto nulls = Stmt::prepare(db, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE time_ms IS NULL)");
    if (!start->is_int(0) || !nulls || nulls->step() != SQLITE_ROW || nulls->col_int(0) != 0) return by_offset();
    std::string sql = std::string(kRowColumns) +
                      (desc ? " WHERE time_ms <= ?1 AND (time_ms < ?1 OR id <= ?2)"
                            : " WHERE time_ms >= ?1 AND (time_ms > ?1 OR id <= ?2)");
    sql += order + " LIMIT ";
    append_int(sql, n);
    auto st = Stmt::prepare(db, sql);
    if (!st) return by_offset();
    st->integer(1, start->col_int(0));
    st->integer(2, start->col_int(1));
    return rows_of(*st);
}

// The ids of a page sorted by call as `ORDER BY UPPER(call), time_ms DESC,
// id DESC` sorts them, read from the NOCASE index instead of sorting the
// table. The rows that index orders as UPPER does come in its order; the few
// it orders otherwise (VX_ODD_CALL, kept in their own partial index) are
// merged in by their UPPER text. Nothing when the store lacks either index or
// holds what this merge could compare otherwise than SQLite: the caller then
// runs the sorting statement itself.
std::optional<std::vector<std::int64_t>> call_page(sqlite3* db, bool desc, std::int64_t n, std::int64_t m) {
    {
        auto enc = Stmt::prepare(db, "PRAGMA encoding");
        if (!enc || enc->step() != SQLITE_ROW || enc->col_text(0) != "UTF-8") return std::nullopt;
    }
    const std::string order = std::string(" ORDER BY call COLLATE NOCASE ") + (desc ? "DESC" : "ASC") +
                              ", time_ms DESC, id DESC LIMIT ?1 OFFSET ?2";
    struct Key {
        std::optional<std::string> upper;  // UPPER(call); none for NULL, which sorts first
        std::int64_t time_ms, id;
    };
    // False for a time that is no integer or a read that breaks off.
    auto keys_of = [](Stmt& st, std::vector<Key>& out) {
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (!st.is_int(2)) return false;
            out.push_back({st.is_text(1) ? std::optional(st.col_text(1)) : std::nullopt, st.col_int(2), st.col_int(0)});
        }
        return rc == SQLITE_DONE;
    };
    std::vector<Key> odd;
    {
        auto st = Stmt::prepare(db, "SELECT id, UPPER(call), time_ms FROM qso_log INDEXED BY idx_qso_log_call_odd "
                                    "WHERE " VX_ODD_CALL);
        if (!st || !keys_of(*st, odd)) return std::nullopt;
    }
    if (odd.empty()) {
        auto st = Stmt::prepare(db, "SELECT id FROM qso_log INDEXED BY idx_qso_log_call_nocase" + order);
        if (!st) return std::nullopt;
        st->integer(1, n);
        st->integer(2, m);
        return ids_of(*st);
    }
    // The first m + n rows of the whole order hold at most m + n of the
    // others, and these come first in the index once the odd ones are left out.
    std::int64_t k = static_cast<std::int64_t>(odd.size()), want;
    if (__builtin_add_overflow(m, n, &want) || __builtin_add_overflow(want, k, &want)) want = -1;
    auto st = Stmt::prepare(db, "SELECT id, UPPER(call), time_ms FROM qso_log INDEXED BY idx_qso_log_call_nocase" +
                                    order);
    if (!st) return std::nullopt;
    st->integer(1, want);
    st->integer(2, 0);
    std::vector<Key> rows;
    if (!keys_of(*st, rows)) return std::nullopt;
    std::vector<std::int64_t> odd_ids;
    for (const auto& o : odd) odd_ids.push_back(o.id);
    std::sort(odd_ids.begin(), odd_ids.end());
    std::erase_if(rows, [&](const Key& r) { return std::binary_search(odd_ids.begin(), odd_ids.end(), r.id); });
    auto before = [desc](const Key& a, const Key& b) {
        if (a.upper != b.upper) {
            bool less = !a.upper || (b.upper && *a.upper < *b.upper);  // byte by byte, as BINARY compares
            return desc ? !less : less;
        }
        if (a.time_ms != b.time_ms) return a.time_ms > b.time_ms;
        return a.id > b.id;
    };
    std::sort(odd.begin(), odd.end(), before);
    std::vector<Key> all;
    all.reserve(rows.size() + odd.size());
    std::merge(rows.begin(), rows.end(), odd.begin(), odd.end(), std::back_inserter(all), before);
    std::vector<std::int64_t> ids;
    for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(m, static_cast<std::int64_t>(all.size())));
         i < all.size() && static_cast<std::int64_t>(ids.size()) < n; ++i)
        ids.push_back(all[i].id);
    return ids;
}

}  // namespace

std::expected<QsoPage, std::string> list_page(sqlite3* db, std::string_view search, std::int64_t limit,
                                              std::int64_t offset, std::string_view sort, bool desc) {
    const char* order = sort == "call"   ? "UPPER(call)"
                        : sort == "band" ? "freq_hz"
                        : sort == "mode" ? "mode"
                        : sort == "grid" ? "UPPER(grid)"
                                         : nullptr;
    // The search has no wildcards of its own: % and _ are dropped from the
    // LIKE patterns, while the band comparison takes the text as typed.
    std::string q = to_upper(trim_ws(search));
    std::string s;
    for (char c : q)
        if (c != '%' && c != '_') s.push_back(c);
    // LIKE ignores ASCII case by itself and UPPER changes nothing else, so no
    // UPPER is needed around the columns; CAST keeps a value stored as a blob
    // matching as the text of its bytes. The NOCASE test is the cheap half of
    // the band comparison: LOWER is only computed where it passes.
    std::string filter = q.empty() ? "1=1"
                                   : "(CAST(call AS TEXT) LIKE ?1 OR CAST(grid AS TEXT) LIKE ?2 OR "
                                     "(CAST(band AS TEXT) = ?3 COLLATE NOCASE AND LOWER(band) = LOWER(?3)) OR "
                                     "CAST(COALESCE(name,'') AS TEXT) LIKE ?1)";
    auto bind = [&](Stmt& st) {
        if (q.empty()) return;
        st.text(1, "%" + s + "%");
        st.text(2, s + "%");
        st.text(3, q);
    };
    std::int64_t n = std::clamp<std::int64_t>(limit, 1, kMaxPage);
    std::int64_t m = offset > 0 ? offset : 0;
    const std::string tail = order ? std::string(" ORDER BY ") + order + (desc ? " DESC" : " ASC") + ", time_ms DESC, id DESC"
                                   : time_order(desc);

    QsoPage page;
    std::vector<std::int64_t> ids;
    auto page_by_offset = [&]() -> std::expected<void, std::string> {
        std::string sql = "SELECT id FROM qso_log WHERE " + filter + tail + " LIMIT ";
        append_int(sql, n);
        sql += " OFFSET ";
        append_int(sql, m);
        auto st = Stmt::prepare(db, sql);
        if (!st) return std::unexpected(st.error());
        bind(*st);
        ids = ids_of(*st);
        return {};
    };
    auto count = [&]() -> std::expected<void, std::string> {
        auto st = Stmt::prepare(db, "SELECT COUNT(*) FROM qso_log WHERE " + filter);
        if (!st) return std::unexpected(st.error());
        bind(*st);
        auto c = count_of(*st);
        if (!c) return std::unexpected(c.error());
        page.total = *c;
        return {};
    };

    if (q.empty()) {
        if (auto ok = count(); !ok) return std::unexpected(ok.error());
        if (!order) {
            page.rows = time_page(db, desc, n, m);
            return page;
        }
        if (auto got = sort == "call" ? call_page(db, desc, n, m) : std::nullopt) ids = std::move(*got);
        else if (auto ok = page_by_offset(); !ok) return std::unexpected(ok.error());
    } else if (!order) {
        // One pass over the table for both the count and the page: the
        // matches are few next to the table, and sorting them here is cheaper
        // than visiting every row in time order.
        auto st = Stmt::prepare(db, "SELECT id, time_ms FROM qso_log WHERE " + filter);
        if (!st) return std::unexpected(st.error());
        bind(*st);
        std::vector<std::pair<std::int64_t, std::int64_t>> hits;  // time, id
        bool plain = true;
        int rc;
        while ((rc = st->step()) == SQLITE_ROW) {
            if (!st->is_int(1)) {
                plain = false;
                break;
            }
            hits.emplace_back(st->col_int(1), st->col_int(0));
        }
        if (plain && rc != SQLITE_DONE) return std::unexpected(st->error());
        if (plain) {
            page.total = static_cast<std::int64_t>(hits.size());
            auto first = std::min<std::size_t>(static_cast<std::size_t>(m), hits.size());
            auto last = std::min<std::size_t>(first + static_cast<std::size_t>(n), hits.size());
            auto later = [desc](const auto& x, const auto& y) {
                if (x.first != y.first) return desc ? x.first > y.first : x.first < y.first;
                return x.second > y.second;
            };
            std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(last), hits.end(), later);
            for (auto i = first; i < last; ++i) ids.push_back(hits[i].second);
        } else {
            // Times of other types order as SQLite orders them.
            if (auto ok = count(); !ok) return std::unexpected(ok.error());
            if (auto ok = page_by_offset(); !ok) return std::unexpected(ok.error());
        }
    } else {
        if (auto ok = count(); !ok) return std::unexpected(ok.error());
        if (auto ok = page_by_offset(); !ok) return std::unexpected(ok.error());
    }
    page.rows = rows_by_id(db, ids);
    return page;
}

namespace {

// The statements of adding contacts, prepared once for any number of rows.
class Adder {
public:
    explicit Adder(sqlite3* db) : db_(db) {}

    // The new id, or nullopt for a duplicate: with `nth`, at least max(nth, 1)
    // contacts with the same call, band, time and mode; without, any contact
    // with the same call, band and time.
    std::expected<std::optional<std::int64_t>, std::string> add(const QsoRow& row, std::optional<std::int64_t> nth) {
        Stmt* test;
        if (nth) {
            if (auto ok = ready(count_, "SELECT COUNT(*) FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3 "
                                        "AND mode = ?4");
                !ok)
                return std::unexpected(ok.error());
            test = &*count_;
        } else {
            if (auto ok = ready(exists_, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND "
                                         "time_ms = ?3)");
                !ok)
                return std::unexpected(ok.error());
            test = &*exists_;
        }
        test->text(1, row.call);
        test->text(2, row.band);
        test->integer(3, row.time_ms);
        if (nth) test->text(4, row.mode);
        if (test->step() != SQLITE_ROW) return std::unexpected(test->error());
        std::int64_t have = test->col_int(0);
        test->reset();
        if (nth ? have >= std::max<std::int64_t>(*nth, 1) : have != 0) return std::optional<std::int64_t>();
        if (auto ok = ready(insert_, kInsert); !ok) return std::unexpected(ok.error());
        bind_contact(*insert_, row);
        insert_->text(10, row.my_call);
        insert_->text(11, row.my_grid);
        insert_->text(12, row.name);
        insert_->text(13, row.qth);
        auto ok = insert_->run();
        insert_->reset();
        if (!ok) return std::unexpected(ok.error());
        return std::optional<std::int64_t>(sqlite3_last_insert_rowid(db_));
    }

private:
    sqlite3* db_;
    std::optional<Stmt> count_, exists_, insert_;

    std::expected<void, std::string> ready(std::optional<Stmt>& st, const char* sql) {
        if (st) {
            st->reset();
            return {};
        }
        auto p = Stmt::prepare(db_, sql);
        if (!p) return std::unexpected(p.error());
        st.emplace(std::move(*p));
        return {};
    }
};

}  // namespace

std::expected<std::optional<std::int64_t>, std::string> add_if_new(sqlite3* db, const QsoRow& row) {
    return Adder(db).add(row, std::nullopt);
}

std::expected<std::optional<std::int64_t>, std::string> add_nth(sqlite3* db, const QsoRow& row, std::int64_t nth) {
    return Adder(db).add(row, nth);
}

BatchResult add_batch(sqlite3* db, std::span<const BatchItem> items) {
    BatchResult out;
    if (items.empty()) return out;
    // IMMEDIATE takes the write lock up front, as the merge does.
    if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok) {
        out.error = ok.error();
        return out;
    }
    // Nothing of the batch is kept: the answer then fails at its first record.
    auto lose_all = [&](std::string msg) {
        if (!sqlite3_get_autocommit(db)) (void)exec(db, "ROLLBACK");
        out.ids.clear();
        out.error = std::move(msg);
        return out;
    };
    Adder adder(db);
    for (const auto& item : items) {
        auto id = adder.add(item.row, item.nth);
        if (!id) {
            // A failed statement undoes only itself, unless SQLite had to end
            // the whole transaction (a full disk, an I/O error).
            if (sqlite3_get_autocommit(db)) return lose_all(id.error());
            out.error = id.error();
            break;
        }
        out.ids.push_back(*id);
    }
    if (auto ok = exec(db, "COMMIT"); !ok) return lose_all(ok.error());
    return out;
}

std::expected<std::vector<QsoRow>, std::string> previous_qsos(sqlite3* db, std::string_view call, std::int64_t limit) {
    // The NOCASE comparison seeks in idx_qso_log_call_nocase; the UPPER one
    // keeps the answer exact where NOCASE would stop at a NUL byte.
    auto st = Stmt::prepare(db, std::string(kRowColumns) +
                                    " WHERE call = ?1 COLLATE NOCASE AND UPPER(call) = UPPER(?1) "
                                    "ORDER BY time_ms DESC, id DESC LIMIT ?2");
    if (!st) return std::unexpected(st.error());
    st->text(1, trim_ws(call));
    st->integer(2, std::clamp<std::int64_t>(limit, 1, kMaxPrevious));
    std::vector<QsoRow> rows;
    QsoRow r;
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        if (!read_row(*st, r)) {
            int c = bad_column(*st);
            return std::unexpected(st->type_error(c, c == 0 || c == 5 || c == 6));
        }
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    return rows;
}

namespace {

// The summary as SQLite's grouping gives it, for every kind of store.
std::expected<std::vector<WorkedEntry>, std::string> worked_summary_sql(sqlite3* db) {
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

// SQLite's UPPER without ICU: ASCII letters only, every byte kept.
void ascii_upper(std::span<char> s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// SQLite's SUBSTR(x,1,4) of UTF-8 text: four characters, each a lead byte
// with the continuation bytes after it, ending early at a NUL.
std::string_view first4(std::string_view s) {
    std::size_t i = 0;
    for (int k = 0; k < 4 && i < s.size() && s[i] != '\0'; ++k) {
        auto lead = static_cast<unsigned char>(s[i++]);
        if (lead >= 0xc0)
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// True when `column` of qso_log compares its texts byte by byte.
bool binary_collation(sqlite3* db, const char* column) {
    const char* coll = nullptr;
    if (sqlite3_table_column_metadata(db, "main", "qso_log", column, nullptr, &coll, nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return false;
    return coll && std::string_view(coll) == "BINARY";
}

}  // namespace

std::expected<std::vector<WorkedEntry>, std::string> worked_summary(sqlite3* db) {
    // The same groups in the same order as the grouping statement, built from
    // one plain read of the table: sorting compact keys here beats SQLite's
    // sort of every row with its UPPER and SUBSTR calls.
    // Stores where the statement could answer otherwise (texts in UTF-16,
    // columns with their own collation, values of other types) get the
    // statement itself.
    {
        auto enc = Stmt::prepare(db, "PRAGMA encoding");
        if (!enc || enc->step() != SQLITE_ROW || enc->col_text(0) != "UTF-8") return worked_summary_sql(db);
    }
    for (const char* c : {"call", "band", "grid"})
        if (!binary_collation(db, c)) return worked_summary_sql(db);
    auto st = Stmt::prepare(db, "SELECT call, band, grid, time_ms FROM qso_log");
    if (!st) return std::unexpected(st.error());
    // Every row's key goes into one buffer; rows are then sorted by key and
    // each run of equal keys becomes one entry. No allocation per row.
    struct Row {
        std::uint64_t head;  // the call's first eight bytes, big-endian: most comparisons end here
        std::uint32_t at, call, band, grid;  // offset into `keys` and the three lengths
        std::int64_t time_ms;
    };
    std::string keys;
    std::vector<Row> rows;
    // Growing large buffers step by step costs more than counting first.
    if (auto n = Stmt::prepare(db, "SELECT COUNT(*) FROM qso_log"); n && n->step() == SQLITE_ROW) {
        rows.reserve(static_cast<std::size_t>(n->col_int(0)));
        keys.reserve(static_cast<std::size_t>(n->col_int(0)) * 16);
    }
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        if (!st->is_text(0) || !st->is_text(1) || !st->is_text(2) || !st->is_int(3)) return worked_summary_sql(db);
        auto text = [&](int c) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), c));
            return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st->raw(), c)));
        };
        std::string_view call = text(0), band = text(1), grid4 = first4(text(2));
        Row r{0, static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(call.size()),
              static_cast<std::uint32_t>(band.size()), static_cast<std::uint32_t>(grid4.size()), st->col_int(3)};
        keys.append(call);
        keys.append(band);
        keys.append(grid4);
        ascii_upper(std::span(keys).subspan(r.at, r.call));
        ascii_upper(std::span(keys).subspan(r.at + r.call + r.band, r.grid));
        for (std::size_t i = 0; i < 8; ++i)
            r.head = r.head << 8 | (i < r.call ? static_cast<unsigned char>(keys[r.at + i]) : 0u);
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    auto parts = [&keys](const Row& r) {
        std::string_view k(keys.data() + r.at, r.call + r.band + r.grid);
        return std::tuple(k.substr(0, r.call), k.substr(r.call, r.band), k.substr(r.call + r.band));
    };
    std::sort(rows.begin(), rows.end(),
              [&](const Row& x, const Row& y) { return x.head != y.head ? x.head < y.head : parts(x) < parts(y); });
    std::size_t groups = rows.empty() ? 0 : 1;
    for (std::size_t i = 1; i < rows.size(); ++i) groups += parts(rows[i]) != parts(rows[i - 1]);
    std::vector<WorkedEntry> out;
    out.reserve(groups);
    for (std::size_t i = 0; i < rows.size();) {
        auto key = parts(rows[i]);
        std::int64_t newest = rows[i].time_ms;
        for (++i; i < rows.size() && parts(rows[i]) == key; ++i) newest = std::max(newest, rows[i].time_ms);
        out.push_back({std::string(std::get<0>(key)), std::string(std::get<1>(key)), std::string(std::get<2>(key)), newest});
    }
    return out;
}

std::expected<std::uint64_t, std::string> clear_log(sqlite3* db) {
    auto st = Stmt::prepare(db, "DELETE FROM qso_log");
    if (!st) return std::unexpected(st.error());
    if (auto ok = st->run(); !ok) return std::unexpected(ok.error());
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

std::expected<bool, std::string> update_qso(sqlite3* db, const QsoRow& r) {
    // A value sent back as it was listed, cut, keeps the whole stored value:
    // saving a changed report must not shorten a long comment.
    const std::string n = std::to_string(kListedTextChars);
    auto set = [&](const char* col, int param) {
        const std::string c(col), p = "?" + std::to_string(param);
        return c + " = CASE WHEN LENGTH(" + c + ") > " + n + " AND " + p + " = SUBSTR(" + c + ", 1, " + n + ") THEN " +
               c + " ELSE " + p + " END";
    };
    auto st = Stmt::prepare(db, "UPDATE qso_log SET " + set("call", 1) + ", " + set("grid", 2) + ", " + set("band", 3) +
                                    ", " + set("mode", 4) + ", freq_hz=?5, time_ms=?6, " + set("rst_sent", 7) + ", " +
                                    set("rst_rcvd", 8) + ", " + set("comment", 9) + ", " + set("name", 10) + ", " +
                                    set("qth", 11) + " WHERE id=?12");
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
    return sqlite3_changes64(db) != 0;
}

std::expected<std::uint64_t, std::string> import_log(sqlite3* db, std::string_view path) {
    std::vector<QsoRow> rows;
    {
        auto src = open_read_only(path);
        if (!src) return std::unexpected(src.error());
        auto cols = table_columns(src->get());
        if (!cols) return std::unexpected(cols.error());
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
    auto fail = [db](std::string msg) -> std::expected<std::uint64_t, std::string> {
        if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
        return std::unexpected(std::move(msg));
    };
    auto exists = Stmt::prepare(db, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
    if (!exists) return fail(exists.error());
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

std::expected<std::string, std::string> export_adif(sqlite3* db) {
    // The rows are read in the table's own order, without a seek through the
    // time index for each, and each one's text is written one after the
    // other; the texts are then put in the order of `ORDER BY time_ms, id`.
    // A table whose ids are not all integers is read in that order instead.
    constexpr const char* kColumns =
        "SELECT id, call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, COALESCE(comment,''), "
        "COALESCE(my_call,''), COALESCE(my_grid,''), COALESCE(name,''), COALESCE(qth,'') FROM qso_log";
    std::string out = adif::header("ZOR log", {{"adif_ver", "3.1.0"}, {"programid", "ZOR"}}, "<eoh>\n");
    std::size_t rows = 0;
    if (auto n = Stmt::prepare(db, "SELECT COUNT(*) FROM qso_log"); n && n->step() == SQLITE_ROW)
        rows = static_cast<std::size_t>(std::max<std::int64_t>(n->col_int(0), 0));
    struct Span {
        std::int64_t time_ms, id;
        std::size_t at, size;
    };
    std::vector<Span> spans;
    // Writes the contacts a statement over kColumns answers to `to`, in the
    // order read; false when an id is not an integer. A row of foreign types
    // is left out.
    auto write = [&](Stmt& st, std::string& to, bool need_int_id) -> std::expected<bool, std::string> {
        // One buffer of about the right size: its size is guessed again from
        // the first rows written, with room to spare. Growing a text of many
        // megabytes copies all of it into new memory; room never written to
        // takes no memory.
        constexpr std::size_t kSample = 1000;
        const std::size_t start = to.size();
        std::size_t written = 0;
        to.reserve(start + std::min(rows, kSample) * 256);
        // Lengths in characters, each field followed by a blank.
        auto field = [&to](std::string_view name, std::string_view value) {
            adif::field(to, name, value, adif::Unit::Chars, " ");
        };
        sqlite3_stmt* raw = st.raw();
        // Each text is read where SQLite holds it, valid until the next step.
        std::string_view texts[14];
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (need_int_id && !st.is_int(0)) return false;
            if (!st.is_int(5) || !st.is_int(6)) continue;
            bool all_text = true;
            for (int c : {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13}) {
                if (!st.is_text(c)) {
                    all_text = false;
                    break;
                }
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                texts[c] = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(raw, c))) : std::string_view();
            }
            if (!all_text) continue;
            const std::size_t at = to.size();
            auto [date, time] = adif::date_time_ms(st.col_int(6));
            std::int64_t freq = st.col_int(5);
            field("CALL", texts[1]);
            field("QSO_DATE", date);
            field("TIME_ON", time);
            field("BAND", texts[3]);
            if (freq > 0) field("FREQ", adif::mhz_text(static_cast<double>(freq) / 1e6));
            const auto mode = adif::mode_pair(texts[4]);
            field("MODE", mode.mode);
            field("SUBMODE", mode.submode);
            field("RST_SENT", texts[7]);
            field("RST_RCVD", texts[8]);
            field("GRIDSQUARE", texts[2]);
            field("STATION_CALLSIGN", texts[10]);
            field("MY_GRIDSQUARE", texts[11]);
            field("NAME", texts[12]);
            field("QTH", texts[13]);
            field("COMMENT", texts[9]);
            to += "<EOR>\n";
            if (need_int_id) spans.push_back({st.col_int(6), st.col_int(0), at, to.size() - at});
            if (++written == kSample && rows > kSample)
                to.reserve(to.size() + (rows - kSample) * ((to.size() - start) / kSample) * 5 / 4);
        }
        // A read that breaks off must not pass for a complete backup.
        if (rc != SQLITE_DONE) return std::unexpected(st.error());
        return true;
    };

    std::string body;
    {
        auto st = Stmt::prepare(db, kColumns);
        if (!st) return std::unexpected(st.error());
        spans.reserve(rows);
        auto whole = write(*st, body, true);
        if (!whole) return std::unexpected(whole.error());
        if (*whole) {
            std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) {
                return x.time_ms != y.time_ms ? x.time_ms < y.time_ms : x.id < y.id;
            });
            out.reserve(out.size() + body.size());
            for (const auto& sp : spans) out.append(body, sp.at, sp.size);
            return out;
        }
    }
    auto st = Stmt::prepare(db, std::string(kColumns) + " ORDER BY time_ms, id");
    if (!st) return std::unexpected(st.error());
    if (auto ok = write(*st, out, false); !ok) return std::unexpected(ok.error());
    return out;
}

}  // namespace vx
