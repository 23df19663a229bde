#include "vx/qso_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <tuple>
#include <sqlite3.h>

#include "qso_store_sql.h"
#include "vx/text.h"

namespace vx {

using store::Stmt;

namespace {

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


// The search's test of a row, done in one call for the usual case: a search
// of ASCII text, and a row whose call, square and band are texts and whose
// name is a text or NULL, none with a NUL byte. There LIKE (with an ASCII
// pattern), NOCASE and LOWER all come down to comparing bytes with the ASCII
// letters folded, as here; the statement's own test costs three LIKE calls
// and a comparison a row. Any other row gets NULL and the statement's test.
struct SearchText {
    std::string like;  // what LIKE looks for, without its %
    std::string band;  // what the band is compared with
};

bool holds_folded(std::string_view v, std::string_view s) {
    if (s.empty()) return true;
    if (s.size() > v.size()) return false;
    // Most places fail on the first byte: only those that pass compare the rest.
    const char c = s[0];
    const char other = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                       : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                              : c;
    for (std::size_t i = 0; i + s.size() <= v.size(); ++i)
        if ((v[i] == c || v[i] == other) && ascii_iequal(v.substr(i + 1, s.size() - 1), s.substr(1))) return true;
    return false;
}

void search_hit(sqlite3_context* ctx, int, sqlite3_value** args) {
    const auto* want = static_cast<const SearchText*>(sqlite3_user_data(ctx));
    std::string_view v[4];  // call, grid, band, name
    for (int i = 0; i < 4; ++i) {
        const int type = sqlite3_value_type(args[i]);
        if (type == SQLITE_NULL && i == 3) continue;
        if (type != SQLITE_TEXT) return;
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(args[i]));
        v[i] = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(args[i])));
        if (v[i].find('\0') != v[i].npos) return;
    }
    const std::string_view s = want->like;
    const bool hit = holds_folded(v[0], s) || (v[1].size() >= s.size() && ascii_iequal(v[1].substr(0, s.size()), s)) ||
                     ascii_iequal(v[2], want->band) || holds_folded(v[3], s);
    sqlite3_result_int(ctx, hit);
}

bool plain_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
}

// Registers search_hit as zr_search_hit on the connection while it lives,
// when the search and the connection's LIKE allow it (see `on`).
class SearchHitFunction {
public:
    SearchHitFunction(sqlite3* db, std::string like, std::string band) : db_(db), text_{std::move(like), std::move(band)} {
        if (!plain_ascii(text_.like) || !plain_ascii(text_.band)) return;
        // A longer pattern makes LIKE fail, which the statement must show.
        if (static_cast<std::int64_t>(text_.like.size()) + 2 > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
            return;
        // The connection's LIKE must fold ASCII letters and only those.
        auto st = Stmt::prepare(db, "SELECT 'a' LIKE 'A', 'ä' LIKE 'Ä'");
        if (!st || st->step() != SQLITE_ROW || st->col_int(0) != 1 || st->col_int(1) != 0) return;
        on_ = sqlite3_create_function_v2(db, "zr_search_hit", 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, &text_, search_hit,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SearchHitFunction() {
        if (on_)
            sqlite3_create_function_v2(db_, "zr_search_hit", 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    }
    SearchHitFunction(const SearchHitFunction&) = delete;
    SearchHitFunction& operator=(const SearchHitFunction&) = delete;
    bool on() const { return on_; }

private:
    sqlite3* db_;
    SearchText text_;
    bool on_ = false;
};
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
    std::optional<SearchHitFunction> quick;
    if (!q.empty() && quick.emplace(db, s, q).on()) filter = "COALESCE(zr_search_hit(call, grid, band, name), " + filter + ")";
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
    // Every row's key goes into one buffer (call, band and square, each
    // followed by a NUL byte but the last); rows are then sorted by key and
    // each run of equal keys becomes one entry. No allocation per row.
    struct Row {
        std::uint64_t head[2];  // the key's first 16 bytes, big-endian, NUL-padded: most comparisons end here
        std::uint32_t at, call, band, grid;  // offset into `keys` and the three lengths
        std::int64_t time_ms;
        std::uint32_t size() const { return call + band + grid + 2; }
    };
    std::string keys;
    std::vector<Row> rows;
    // Growing large buffers step by step costs more than counting first.
    if (auto n = Stmt::prepare(db, "SELECT COUNT(*) FROM qso_log"); n && n->step() == SQLITE_ROW) {
        rows.reserve(static_cast<std::size_t>(n->col_int(0)));
        keys.reserve(static_cast<std::size_t>(n->col_int(0)) * 18);
    }
    bool nul = false;  // a value holds a NUL byte: the joined keys no longer order as the three texts do
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        if (!st->is_text(0) || !st->is_text(1) || !st->is_text(2) || !st->is_int(3)) return worked_summary_sql(db);
        auto text = [&](int c) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), c));
            return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st->raw(), c)));
        };
        std::string_view call = text(0), band = text(1), grid4 = first4(text(2));
        Row r{{0, 0}, static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(call.size()),
              static_cast<std::uint32_t>(band.size()), static_cast<std::uint32_t>(grid4.size()), st->col_int(3)};
        keys.append(call);
        keys += '\0';
        keys.append(band);
        keys += '\0';
        keys.append(grid4);
        ascii_upper(std::span(keys).subspan(r.at, r.call));
        ascii_upper(std::span(keys).subspan(r.at + r.call + r.band + 2, r.grid));
        nul = nul || call.find('\0') != call.npos || band.find('\0') != band.npos || grid4.find('\0') != grid4.npos;
        unsigned char head[16] = {};
        std::memcpy(head, keys.data() + r.at, std::min<std::size_t>(r.size(), 16));
        for (int i = 0; i < 16; ++i) r.head[i / 8] = r.head[i / 8] << 8 | head[i];
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE) return std::unexpected(st->error());
    auto parts = [&keys](const Row& r) {
        std::string_view k(keys.data() + r.at, r.size());
        return std::tuple(k.substr(0, r.call), k.substr(r.call + 1, r.band), k.substr(r.call + r.band + 2));
    };
    if (nul) {
        std::sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return parts(x) < parts(y); });
    } else {
        // Without NUL bytes in the values, the joined key orders as the three
        // texts one after the other: the NUL after a text sorts it before any
        // longer text it begins. Two keys with equal heads are equal when one
        // fits in its head (it cannot begin the other: that would need a
        // third NUL), so only longer keys compare the rest.
        std::sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
            if (x.head[0] != y.head[0]) return x.head[0] < y.head[0];
            if (x.head[1] != y.head[1]) return x.head[1] < y.head[1];
            const std::uint32_t xs = x.size(), ys = y.size();
            if (xs <= 16 || ys <= 16) return xs < ys;
            return std::string_view(keys.data() + x.at + 16, xs - 16) < std::string_view(keys.data() + y.at + 16, ys - 16);
        });
    }
    // Equal lengths and equal bytes: the same three texts. Most rows differ
    // from the one before them within their heads.
    auto same = [&keys](const Row& x, const Row& y) {
        return x.head[0] == y.head[0] && x.head[1] == y.head[1] && x.call == y.call && x.band == y.band &&
               x.grid == y.grid && std::memcmp(keys.data() + x.at, keys.data() + y.at, x.size()) == 0;
    };
    std::size_t groups = rows.empty() ? 0 : 1;
    for (std::size_t i = 1; i < rows.size(); ++i) groups += !same(rows[i], rows[i - 1]);
    std::vector<WorkedEntry> out;
    out.reserve(groups);
    for (std::size_t i = 0; i < rows.size();) {
        const Row& first = rows[i];
        auto key = parts(first);
        std::int64_t newest = first.time_ms;
        for (++i; i < rows.size() && same(rows[i], first); ++i) newest = std::max(newest, rows[i].time_ms);
        out.push_back({std::string(std::get<0>(key)), std::string(std::get<1>(key)), std::string(std::get<2>(key)), newest});
    }
    return out;
}

std::expected<ChangeMark, std::string> change_mark(sqlite3* db) {
    // The pragma starts a read of the file, so it sees every commit made so far.
    auto st = Stmt::prepare(db, "PRAGMA data_version");
    if (!st) return std::unexpected(st.error());
    if (st->step() != SQLITE_ROW) return std::unexpected(st->error());
    return ChangeMark{st->col_int(0), sqlite3_total_changes64(db)};
}

}  // namespace vx
