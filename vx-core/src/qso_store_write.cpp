#include "vx/qso_store.h"

#include <algorithm>
#include <sqlite3.h>

#include "qso_store_sql.h"
#include "vx/adif.h"

namespace vx {

using store::exec;
using store::Stmt;

namespace {

// Whether a stored mode and a new contact's mode name the same mode: the same
// text, or a family of ADIF (MFSK, PSK) and one of its submodes, either way
// round. Older imports stored an FT4 contact as "MFSK"; loading the same file
// again must find it.
bool same_mode(std::string_view stored, std::string_view mode) {
    if (stored == mode) return true;
    auto family = [](std::string_view m) {
        auto p = adif::mode_pair(m);
        return p.submode.empty() ? std::string_view() : p.mode;
    };
    auto fs = family(stored), fm = family(mode);
    return (!fs.empty() && fs == mode) || (!fm.empty() && fm == stored);
}

constexpr const char* kInsert =
    "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, "
    "name, qth) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)";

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

// The statements of adding contacts, prepared once for any number of rows.
class Adder {
public:
    explicit Adder(sqlite3* db) : db_(db) {}

    // The new id, or nullopt for a duplicate: with `nth`, at least max(nth, 1)
    // contacts with the same call, band, time and mode (`same_mode`); without,
    // any contact with the same call, band and time.
    std::expected<std::optional<std::int64_t>, std::string> add(const QsoRow& row, std::optional<std::int64_t> nth) {
        Stmt* test;
        if (nth) {
            if (auto ok = ready(count_, "SELECT mode FROM qso_log WHERE " VX_SAME_CALL_BAND_TIME); !ok)
                return std::unexpected(ok.error());
            test = &*count_;
        } else {
            if (auto ok = ready(exists_, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE " VX_SAME_CALL_BAND_TIME ")"); !ok)
                return std::unexpected(ok.error());
            test = &*exists_;
        }
        test->text(1, row.call);
        test->text(2, row.band);
        test->integer(3, row.time_ms);
        std::int64_t have = 0;
        if (nth) {
            // The rows sharing call, band and time are few; their modes are
            // compared here, where the families are known. A mode that is no
            // text (a blob, NULL in another program's file) matches nothing,
            // as "=" would have it.
            int rc;
            while ((rc = test->step()) == SQLITE_ROW)
                if (test->is_text(0) && same_mode(test->col_text(0), row.mode)) ++have;
            if (rc != SQLITE_DONE) return std::unexpected(test->error());
        } else {
            if (test->step() != SQLITE_ROW) return std::unexpected(test->error());
            have = test->col_int(0);
        }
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

namespace {

// One row: the contacts the running import has stored.
constexpr const char* kMarkTable = "zor_import_mark";

}  // namespace

std::expected<std::optional<std::int64_t>, std::string> import_mark(sqlite3* db) {
    auto exists = Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!exists) return std::unexpected(exists.error());
    exists->text(1, kMarkTable);
    int rc = exists->step();
    if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
    if (rc != SQLITE_ROW) return std::unexpected(exists->error());
    auto st = Stmt::prepare(db, std::string("SELECT stored FROM ") + kMarkTable + " WHERE id = 1");
    if (!st) return std::unexpected(st.error());
    rc = st->step();
    if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
    if (rc != SQLITE_ROW) return std::unexpected(st->error());
    // A mark that is no count still tells that an import was interrupted.
    return std::optional<std::int64_t>(st->is_int(0) && st->col_int(0) >= 0 ? st->col_int(0) : 0);
}

std::expected<void, std::string> clear_import_mark(sqlite3* db, bool wait) {
    const std::string drop = std::string("DROP TABLE IF EXISTS ") + kMarkTable;
    if (wait) return exec(db, drop.c_str());
    int busy_ms = 0;
    {
        // Finished before the drop: a statement still stepping would keep the table.
        auto busy = Stmt::prepare(db, "PRAGMA busy_timeout");
        if (!busy) return std::unexpected(busy.error());
        if (busy->step() != SQLITE_ROW) return std::unexpected(busy->error());
        busy_ms = static_cast<int>(busy->col_int(0));
    }
    sqlite3_busy_timeout(db, 0);
    auto ok = exec(db, drop.c_str());
    sqlite3_busy_timeout(db, busy_ms);
    return ok;
}

std::expected<void, std::string> store::set_import_mark(sqlite3* db, std::int64_t stored) {
    const std::string table(kMarkTable);
    if (auto ok = exec(db, ("CREATE TABLE IF NOT EXISTS " + table + " (id INTEGER PRIMARY KEY, stored INTEGER NOT NULL)").c_str());
        !ok)
        return ok;
    auto mark = Stmt::prepare(db, "INSERT OR REPLACE INTO " + table + " (id, stored) VALUES (1, ?1)");
    if (!mark) return std::unexpected(mark.error());
    mark->integer(1, stored);
    return mark->run();
}

BatchResult add_batch(sqlite3* db, std::span<const BatchItem> items, std::optional<std::int64_t> import_stored) {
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
    if (import_stored) {
        std::int64_t added = 0;
        for (const auto& id : out.ids)
            if (id) ++added;
        if (auto ok = store::set_import_mark(db, *import_stored + added); !ok) return lose_all(ok.error());
    }
    if (auto ok = exec(db, "COMMIT"); !ok) return lose_all(ok.error());
    out.committed = true;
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

}  // namespace vx
