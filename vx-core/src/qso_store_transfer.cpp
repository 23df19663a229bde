#include "vx/qso_store.h"

#include <algorithm>
#include <sqlite3.h>

#include "qso_store_sql.h"
#include "vx/adif.h"

namespace vx {

using store::exec;
using store::Stmt;
using store::table_columns;

std::expected<std::vector<QsoRow>, std::string> read_store_rows(std::string_view path) {
    std::vector<QsoRow> rows;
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
    // The source's read lock ends with this call.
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
    return rows;
}

std::expected<std::uint64_t, std::string> merge_rows(sqlite3* db, std::span<const QsoRow> rows,
                                                     std::optional<MergeStep> step) {
    // IMMEDIATE takes the write lock up front: a store shared with another
    // program then waits at the start instead of failing half-way on a lock
    // upgrade, and the rows go in all or none.
    if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
    auto fail = [db](std::string msg) -> std::expected<std::uint64_t, std::string> {
        if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
        return std::unexpected(std::move(msg));
    };
    auto exists = Stmt::prepare(db, "SELECT EXISTS(SELECT 1 FROM qso_log WHERE " VX_SAME_CALL_BAND_TIME ")");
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
    if (step) {
        // A statement still stepping would keep the mark's table from being dropped.
        exists->reset();
        auto ok = step->last ? clear_import_mark(db)
                             : store::set_import_mark(db, step->stored + static_cast<std::int64_t>(added));
        if (!ok) return fail(ok.error());
    }
    if (auto ok = exec(db, "COMMIT"); !ok) return fail(ok.error());
    return added;
}

std::expected<std::uint64_t, std::string> import_log(sqlite3* db, std::string_view path) {
    auto rows = read_store_rows(path);
    if (!rows) return std::unexpected(rows.error());
    return merge_rows(db, *rows);
}

std::expected<std::string, std::string> export_adif(sqlite3* db) {
    // The rows are read in the table's own order, without a seek through the
    // time index for each, and each one's record is written straight after
    // the one before. A log written in time order (most are) is then done;
    // otherwise the records are put in the order of `ORDER BY time_ms, id`.
    // A table whose ids are not all integers is read in that order instead.
    constexpr const char* kColumns =
        "SELECT id, call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, name, "
        "qth FROM qso_log";
    // Lengths in characters, each field followed by a blank, a record a line.
    static constexpr adif::Layout kLayout{adif::Unit::Chars, " ", "<EOR>\n"};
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
    // is left out; the columns added by later versions may be NULL, which
    // reads as empty.
    auto write = [&](Stmt& st, std::string& to, bool need_int_id) -> std::expected<bool, std::string> {
        // One buffer of about the right size: its size is guessed again from
        // the first rows written, with room to spare. Growing a text of many
        // megabytes copies all of it into new memory; room never written to
        // takes no memory.
        constexpr std::size_t kSample = 1000;
        const std::size_t start = to.size();
        std::size_t written = 0;
        to.reserve(start + std::min(rows, kSample) * 256);
        sqlite3_stmt* raw = st.raw();
        // Each value is taken from the statement once and read where SQLite
        // holds it, valid until the next step. (The statement's values are
        // read without the connection's lock: the caller owns the connection
        // for the whole export.)
        std::string_view texts[14];
        std::int64_t ints[7] = {};
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            bool plain = true;
            for (int c = 0; c < 14 && plain; ++c) {
                sqlite3_value* v = sqlite3_column_value(raw, c);
                const int type = sqlite3_value_type(v);
                if (c == 0 || c == 5 || c == 6) {
                    if (type != SQLITE_INTEGER) {
                        if (c == 0 && need_int_id) return false;
                        plain = c == 0;
                    } else {
                        ints[c] = sqlite3_value_int64(v);
                    }
                } else if (type == SQLITE_TEXT) {
                    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                    texts[c] = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
                                 : std::string_view();
                } else if (type == SQLITE_NULL && c >= 9) {
                    texts[c] = {};
                } else {
                    plain = false;
                }
            }
            if (!plain) continue;
            const std::size_t at = to.size();
            const std::int64_t time_ms = ints[6], freq = ints[5];
            const auto [date, time] = adif::date_time_ms(time_ms);
            const std::string mhz = freq > 0 ? adif::hz_mhz_text(freq) : std::string();
            const auto mode = adif::mode_pair(texts[4]);
            adif::record(to, kLayout,
                         {{"CALL", texts[1]},
                          {"QSO_DATE", date},
                          {"TIME_ON", time},
                          {"BAND", texts[3]},
                          {"FREQ", mhz},
                          {"MODE", mode.mode},
                          {"SUBMODE", mode.submode},
                          {"RST_SENT", texts[7]},
                          {"RST_RCVD", texts[8]},
                          {"GRIDSQUARE", texts[2]},
                          {"STATION_CALLSIGN", texts[10]},
                          {"MY_GRIDSQUARE", texts[11]},
                          {"NAME", texts[12]},
                          {"QTH", texts[13]},
                          {"COMMENT", texts[9]}});
            if (need_int_id) spans.push_back({time_ms, ints[0], at, to.size() - at});
            if (++written == kSample && rows > kSample)
                to.reserve(to.size() + (rows - kSample) * ((to.size() - start) / kSample) * 5 / 4);
        }
        // A read that breaks off must not pass for a complete backup.
        if (rc != SQLITE_DONE) return std::unexpected(st.error());
        return true;
    };

    {
        auto st = Stmt::prepare(db, kColumns);
        if (!st) return std::unexpected(st.error());
        spans.reserve(rows);
        const std::size_t body = out.size();
        auto whole = write(*st, out, true);
        if (!whole) return std::unexpected(whole.error());
        if (*whole) {
            auto before = [](const Span& x, const Span& y) {
                return x.time_ms != y.time_ms ? x.time_ms < y.time_ms : x.id < y.id;
            };
            if (std::is_sorted(spans.begin(), spans.end(), before)) return out;
            std::sort(spans.begin(), spans.end(), before);
            std::string sorted;
            sorted.reserve(out.size());
            sorted.append(out, 0, body);
            for (const auto& sp : spans) sorted.append(out, sp.at, sp.size);
            return sorted;
        }
        out.resize(body);
        spans.clear();
    }
    auto st = Stmt::prepare(db, std::string(kColumns) + " ORDER BY time_ms, id");
    if (!st) return std::unexpected(st.error());
    if (auto ok = write(*st, out, false); !ok) return std::unexpected(ok.error());
    return out;
}

}  // namespace vx
