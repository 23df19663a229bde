// What the store's files share: SQLite statements finalised when they go out
// of scope, running plain statements, the table's columns, and the test that
// picks out the calls the NOCASE index orders otherwise than UPPER does, and
// the test of the duplicate key.
#pragma once

#include <cstdint>
#include <expected>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

// The calls that the NOCASE index orders otherwise than UPPER(call) does.
// NOCASE folds letters to lower case, so [\]^_` (between Z and a) come before
// the letters for it and after them for UPPER; it stops comparing at a NUL
// byte; and a value that is no text sorts apart from the text UPPER makes of
// it. Every other call has the same place in both orders, and calls equal in
// one are equal in the other.
#define VX_ODD_CALL "(typeof(call) <> 'text' OR call GLOB '*[[-`]*' OR instr(call, char(0)) > 0)"

// The rows with a contact's call, band and start time (?1, ?2, ?3), compared
// exactly. Calls equal byte for byte are equal under NOCASE too, so the NOCASE
// term changes no answer; it lets SQLite seek by call and time together in
// idx_qso_log_call_nocase. Without it SQLite seeks by the time alone and walks
// every contact of that time (a log typed in without times holds thousands of
// one date), or by the call alone and walks every contact of a station worked
// thousands of times. Where that index is missing the answer is the same,
// only found more slowly.
#define VX_SAME_CALL_BAND_TIME "call = ?1 AND call = ?1 COLLATE NOCASE AND band = ?2 AND time_ms = ?3"

namespace vx::store {

inline std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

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

// Runs statements that return no rows; the error is SQLite's message.
std::expected<void, std::string> exec(sqlite3* db, const char* sql);

// Names of the columns of `qso_log` (none when the table is missing).
std::expected<std::vector<std::string>, std::string> table_columns(sqlite3* db) ;

// Sets the running import's mark (its table made when missing) to `stored`,
// the contacts it has stored; run inside the transaction that stores them.
std::expected<void, std::string> set_import_mark(sqlite3* db, std::int64_t stored);

}  // namespace vx::store
