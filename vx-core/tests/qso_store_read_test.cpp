/*
 * Tests reading the store: paged and searched listings, previous contacts for a call, the worked
 * summary and the change mark. ListTest stores five contacts whose times, bands, grids and names
 * exercise each sort key and search path. Rows with column types another program might write are
 * skipped by listings, but they fail previous_qsos and worked_summary. Reference runs the plain
 * SQL statements as the expected answer for a log full of awkward values. The comparison runs once
 * with the store's own index and once on a read-only file without it.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sqlite3.h>

#include "test_files.h"
#include "vx/text.h"
#include "qso_store_fixture.h"

using namespace store_test;

// ---- listing ----

class ListTest : public StoreTest {
protected:
    vx::Db db;
    // Ids in insertion order. The times are a=3000, b=1000, c=2000, d=2000 and e=4000, so newest
    // first gives e, a, d, c, b.
    std::int64_t a, b, c, d, e;
    void SetUp() override {
        StoreTest::SetUp();
        db = open(path());
        auto r = row("dl1abc", "20m", 3000, "SSB", 14'200'000);
        r.grid = "jo31ab";
        a = add(db.get(), r);
        // Upper-case band and name let the search cases show case folding.
        r = row("K1ABC", "40M", 1000, "CW", 7'020'000);
        r.grid = "FN31";
        r.name = "MÜLLER";
        b = add(db.get(), r);
        r = row("ZL2XX", "80m", 2000, "FT8", 3'573'000);
        r.grid = "RF80";
        r.name = "Müller";
        c = add(db.get(), r);
        r = row("AA1DL", "20m", 2000, "AM", 14'300'000);  // same time as ZL2XX, later id
        r.grid = "EM10";
        d = add(db.get(), r);
        r = row("VK2DL1", "10m", 4000, "USB", 28'500'000);
        r.grid = "QF56";
        e = add(db.get(), r);
    }
    // Returns only the page's ids; total, when given, receives the count of all matches regardless
    // of paging.
    std::vector<std::int64_t> list(std::string_view search, std::string_view sort = "", bool desc = true,
                                   std::int64_t limit = 100, std::int64_t offset = 0, std::int64_t* total = nullptr) {
        auto p = vx::list_page(db.get(), search, limit, offset, sort, desc);
        EXPECT_TRUE(p) << p.error();
        if (total) *total = p->total;
        return ids(p->rows);
    }
};

TEST_F(ListTest, SortKeysDirectionsAndTieBreakers) {
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* sort;
        bool desc;
        V expect;
    };
    // Equal keys fall back to time descending, then id descending, which is why d precedes c in
    // both directions. By call: AA1DL, DL1ABC, K1ABC, VK2DL1, ZL2XX. By band, the frequencies run
    // 3.573, 7.02, 14.2, 14.3, 28.5 MHz. By grid: EM10, FN31, JO31AB, QF56, RF80.
    const Case cases[] = {
        {"time", true, {e, a, d, c, b}},
        {"time", false, {b, d, c, a, e}},  // equal times: the higher id first even ascending
        {"", false, {b, d, c, a, e}},
        {"Call", false, {b, d, c, a, e}},  // not a sort key: by time
        {"call", false, {d, a, b, e, c}},  // UPPER(call)
        {"band", false, {c, b, a, d, e}},  // by frequency, not by band text
        {"mode", true, {e, a, c, b, d}},
        {"grid", false, {d, b, a, e, c}},
    };
    for (const auto& k : cases) EXPECT_EQ(list("", k.sort, k.desc), k.expect) << k.sort << " desc " << k.desc;
}

// A limit below 1 becomes 1 and a negative offset becomes 0. An offset past the end gives no rows,
// yet total still counts every match.
TEST_F(ListTest, PagingIsClamped) {
    std::int64_t total = 0;
    EXPECT_EQ(list("", "time", true, 0, 0, &total), std::vector<std::int64_t>{e});
    EXPECT_EQ(total, 5);
    EXPECT_EQ(list("", "time", true, -3), std::vector<std::int64_t>{e});
    EXPECT_EQ(list("", "time", true, 2, -7), (std::vector<std::int64_t>{e, a}));
    EXPECT_EQ(list("", "time", true, 2, 2), (std::vector<std::int64_t>{d, c}));
    EXPECT_TRUE(list("", "time", true, 10, 99, &total).empty());
    EXPECT_EQ(total, 5);
}

TEST_F(ListTest, LimitAboveTheCapGivesAtMostFiveThousandRows) {
    // Inserts 5100 rows in one statement, bypassing add_if_new, for 5105 rows in all.
    sql(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 5100) "
                  "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                  "SELECT 'X'||i,'','20m','CW',0,i,'','' FROM n");
    std::int64_t total = 0;
    // A limit of a million is cut to 5000 rows, while total still reports all 5105.
    EXPECT_EQ(list("", "time", true, 1'000'000, 0, &total).size(), 5000u);
    EXPECT_EQ(total, 5105);
}

TEST_F(ListTest, SearchMatchesCallNameLocatorPrefixAndBand) {
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* search;
        V expect;  // newest first
    };
    // The search is trimmed and upper-cased, and % and _ are dropped before it is matched. It then
    // matches a call or name containing it, a locator starting with it, or a band equal to the
    // search text with its wildcards kept.
    const Case cases[] = {
        {"  dl1 \t", {e, a}},     // trimmed, upper-cased: calls containing DL1
        {"dl", {e, a, d}},
        {"jo31", {a}},            // locator prefix, any ASCII case
        {"31", {}},               // locators must start with it
        {"20M", {a, d}},          // the band equals it in any ASCII case
        {"40m", {b}},
        {"%", {e, a, d, c, b}},   // wildcards dropped: every row
        {"_", {e, a, d, c, b}},
        {"D_L", {e, a, d}},       // DL in calls; the band would have to equal D_L
        {"müller", {b}},          // MÜLLER only: SQLite folds ASCII letters only
        {"nobody", {}},
    };
    for (const auto& k : cases) {
        // Starts at -1, so a total that is never written shows as a mismatch.
        std::int64_t total = -1;
        EXPECT_EQ(list(k.search, "", true, 100, 0, &total), k.expect) << k.search;
        EXPECT_EQ(total, static_cast<std::int64_t>(k.expect.size())) << k.search;
    }
}

TEST_F(StoreTest, EmptyStoreListsNothing) {
    auto db = open(path());
    // A search on an empty store succeeds with a total of zero instead of failing.
    auto p = vx::list_page(db.get(), "x", 10, 0, "", true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->total, 0);
    EXPECT_TRUE(p->rows.empty());
}

// ---- previous contacts and worked summary ----

TEST_F(StoreTest, PreviousQsosByCallNewestFirstWithLimitClamp) {
    auto db = open(path());
    auto a = add(db.get(), row("K1ABC", "20m", 1000));
    auto b = add(db.get(), row("k1abc", "40m", 3000));
    auto c = add(db.get(), row("K1Abc", "80m", 3000));
    add(db.get(), row("K1ABCD", "20m", 4000));
    auto none = add(db.get(), row("", "20m", 5000));
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* call;
        std::int64_t limit;
        V expect;
    };
    // Calls match after trimming and ASCII case folding, never as prefixes, so K1ABCD is left out.
    // Equal times go to the higher id, and a limit below 1 becomes 1. A blank call finds the
    // contact stored with an empty call.
    const Case cases[] = {
        {" k1abc ", 12, {c, b, a}},
        {"K1ABC", 0, {c}},
        {"K1ABC", -1, {c}},
        {"K1ABC", 1000, {c, b, a}},
        {"  ", 12, {none}},
    };
    for (const auto& k : cases) {
        auto r = vx::previous_qsos(db.get(), k.call, k.limit);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(ids(*r), k.expect) << "'" << k.call << "' " << k.limit;
    }
}

TEST_F(StoreTest, ListingsCutTextsLongerThanTheLimitAndKeepTheRest) {
    auto db = open(path());
    // n is the cap on listed characters. The comment holds n+1000 two-byte characters, name
    // exactly n and qth n+1 single bytes, so only comment and qth are cut.
    const auto n = static_cast<std::size_t>(vx::kListedTextChars);
    std::string e_acute = "\xc3\xa9";
    std::string huge;
    for (std::size_t i = 0; i < n + 1000; ++i) huge += e_acute;
    QsoRow big = row("K1BIG", "20m", 2000);
    big.comment = huge;
    big.name = std::string(n, 'n');
    big.qth = std::string(n + 1, 'q');
    auto id = add(db.get(), big);
    add(db.get(), row("K1BIG", "40m", 1000));

    auto page = vx::list_page(db.get(), "", 10, 0, "time", true);
    ASSERT_TRUE(page) << page.error();
    auto prev = vx::previous_qsos(db.get(), "K1BIG", 10);
    ASSERT_TRUE(prev) << prev.error();
    // The page and the previous-contacts list must cut texts the same way.
    for (const auto* rows : {&page->rows, &prev.value()}) {
        ASSERT_EQ(rows->size(), 2u);
        const QsoRow& r = rows->front();
        EXPECT_EQ(r.id, id);
        // Cut by characters, so a character of two bytes is never split.
        EXPECT_EQ(r.comment.size(), 2 * n);
        EXPECT_EQ(r.comment, huge.substr(0, 2 * n));
        EXPECT_EQ(r.name, big.name);
        EXPECT_EQ(r.qth, std::string(n, 'q'));
        EXPECT_EQ(r.call, "K1BIG");
        EXPECT_EQ(rows->back().comment, "");
    }
    // Reads LENGTH through a separate connection. SQLite counts characters of text, so the full
    // comment reads as n + 1000.
    auto stored = [&](const char* col) {
        auto st = raw(path());
        sqlite3_stmt* q;
        sqlite3_prepare_v2(st.get(), (std::string("SELECT LENGTH(") + col + ") FROM qso_log WHERE id = " +
                                      std::to_string(id)).c_str(), -1, &q, nullptr);
        std::int64_t len = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
        sqlite3_finalize(q);
        return len;
    };
    // The store keeps the whole value, also when the listed row is saved
    // back with another change; a value the operator changed replaces it.
    EXPECT_EQ(stored("comment"), static_cast<std::int64_t>(n + 1000));
    // The listed comment is the cut text, yet saving the row back leaves the full stored value in
    // place, while qth and rst_sent take their new lengths, 5 and 3.
    QsoRow listed = page->rows.front();
    listed.rst_sent = "449";
    listed.qth = "short";
    ASSERT_TRUE(vx::update_qso(db.get(), listed));
    EXPECT_EQ(stored("comment"), static_cast<std::int64_t>(n + 1000));
    EXPECT_EQ(stored("qth"), 5);
    EXPECT_EQ(stored("rst_sent"), 3);
    // A comment of n-1 characters differs from the cut one, so it is stored and replaces the long
    // value.
    listed.comment = listed.comment.substr(0, 2 * (n - 1));
    ASSERT_TRUE(vx::update_qso(db.get(), listed));
    EXPECT_EQ(stored("comment"), static_cast<std::int64_t>(n - 1));
}

TEST_F(StoreTest, WorkedSummaryGroupsCaseAndFourCharacterLocators) {
    auto db = open(path());
    EXPECT_TRUE(vx::worked_summary(db.get())->empty());
    // Calls group by upper case and grids by their first four characters, upper-cased. Each group
    // keeps its latest time, so the two 20m contacts merge into JO31 at 5000.
    auto r = row("dl1abc", "20m", 1000);
    r.grid = "jo31ab";
    add(db.get(), r);
    r = row("DL1ABC", "20m", 5000);
    r.grid = "JO31";
    add(db.get(), r);
    r = row("DL1ABC", "40m", 2000);
    r.grid = "";
    add(db.get(), r);
    auto w = vx::worked_summary(db.get());
    ASSERT_TRUE(w) << w.error();
    // Row order is not under test here, so the rows are sorted by band before comparing.
    std::sort(w->begin(), w->end(), [](auto& x, auto& y) { return x.band < y.band; });
    EXPECT_EQ(*w, (std::vector<vx::WorkedEntry>{{"DL1ABC", "20m", "JO31", 5000}, {"DL1ABC", "40m", "", 2000}}));
}

TEST_F(StoreTest, ChangeMarkMovesWithEveryWriteOfThisOrAnotherConnectionAndOnlyThen) {
    auto p = path();
    auto db = open(p);
    // On an error the test fails and the mark reads as {-1, -1}.
    auto mark = [&] {
        auto m = vx::change_mark(db.get());
        EXPECT_TRUE(m) << m.error();
        return m.value_or(vx::ChangeMark{-1, -1});
    };
    auto at = mark();
    // Reading, and a write that stores nothing, leave the mark as it is.
    ASSERT_TRUE(vx::worked_summary(db.get()));
    ASSERT_TRUE(vx::list_page(db.get(), "", 1, 0, "time", true));
    EXPECT_EQ(mark(), at);
    auto k1 = row("K1ABC", "20m", 1000);
    const std::int64_t id = add(db.get(), k1);
    auto next = mark();
    EXPECT_NE(next, at);
    at = next;
    // Adding the same contact again is a duplicate, which succeeds with no id and must leave the
    // mark alone.
    auto twin = vx::add_if_new(db.get(), k1);
    ASSERT_TRUE(twin && !*twin);
    EXPECT_EQ(mark(), at);

    // This connection's own changes, of every kind.
    k1.id = id;
    k1.mode = "SSB";
    // Each write by this connection must move the mark. The batch adds G4X, so after the delete
    // one row is left and clear removes exactly that one.
    const std::vector<std::pair<const char*, std::function<void()>>> own = {
        {"update", [&] { ASSERT_TRUE(vx::update_qso(db.get(), k1)); }},
        {"batch", [&] { ASSERT_EQ(vx::add_batch(db.get(), std::vector<vx::BatchItem>{{row("G4X", "40m", 2), std::nullopt}}).ids.size(), 1u); }},
        {"delete", [&] { ASSERT_TRUE(vx::delete_qso(db.get(), id)); }},
        {"clear", [&] { ASSERT_EQ(vx::clear_log(db.get()), 1u); }},
    };
    for (const auto& [what, write] : own) {
        write();
        next = mark();
        EXPECT_NE(next, at) << what;
        at = next;
    }

    // Another connection to the same file (another copy of the program, or
    // a tool), its write committed while this connection stays open.
    {
        // A commit by the other connection must be seen, and two reads with no write between them
        // must agree.
        auto other = raw(p);
        sql(other.get(), "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) "
                         "VALUES ('JA1AA', '', '20m', 'FT8', 14074000, 5, '', '')");
        EXPECT_NE(mark(), at);
        at = mark();
        EXPECT_EQ(mark(), at);
        // The other connection's delete also moves the mark, checked after it ends.
        sql(other.get(), "DELETE FROM qso_log");
    }
    EXPECT_NE(mark(), at);
}

// ---- a store written by another program with other column types ----

TEST_F(StoreTest, ForeignTypesAreSkippedByListsAndFailPreviousAndSummary) {
    auto p = path();
    {
        auto r = raw(p);
        // No NOT NULL and loose column types, so real, null and blob values can be stored where
        // the store expects text or integers.
        sql(r.get(), "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT, grid TEXT, band TEXT, "
                     "mode TEXT, freq_hz NUMERIC, time_ms, rst_sent TEXT, rst_rcvd, comment TEXT)");
        sql(r.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd,comment) VALUES "
                     "('GOOD','','20m','CW',14020000,1000,'599','599',NULL),"
                     "('REAL','','20m','CW',14.074,2000,'599','599','x'),"
                     "('NULLRST','','20m','CW',14020000,3000,NULL,'599','x'),"
                     "('BLOB','','20m','CW',14020000,4000,'599',x'00','x')");
    }
    auto db = open(p);
    auto page = vx::list_page(db.get(), "", 100, 0, "time", false);
    ASSERT_TRUE(page);
    // Total counts all four rows, but only the row whose values all have the expected types is
    // listed, and its NULL comment reads as empty.
    EXPECT_EQ(page->total, 4);
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].call, "GOOD");
    EXPECT_EQ(page->rows[0].comment, "");
    EXPECT_EQ(page->rows[0].freq_hz, 14'020'000);

    // A real frequency makes previous_qsos fail, naming the column, while a call with clean rows
    // still succeeds.
    auto prev = vx::previous_qsos(db.get(), "real", 10);
    ASSERT_FALSE(prev);
    EXPECT_EQ(prev.error(), "column `freq_hz` holds a real number where an integer was expected");
    EXPECT_TRUE(vx::previous_qsos(db.get(), "good", 10));

    // The ADIF export leaves out the rows of foreign types, as the listing does.
    auto exp = vx::export_adif(db.get());
    ASSERT_TRUE(exp);
    EXPECT_NE(exp->find("<CALL:4>GOOD"), std::string::npos);
    EXPECT_EQ(exp->find("REAL"), std::string::npos);
    EXPECT_EQ(exp->find("BLOB"), std::string::npos);

    // A text time makes the summary's MAX a text, and the error names that expression.
    sql(db.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                  "VALUES ('T','','20m','CW',1,'soon','','')");
    auto w = vx::worked_summary(db.get());
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "column `MAX(time_ms)` holds a text where an integer was expected");
}

// ---- the queries answer as their original statements did ----

namespace {

// The original statements, run as they were written before the store had
// its own indexes and single-pass queries.
struct Reference {
    sqlite3* db;

    // Binds texts to ?1, ?2 and so on, and collects column 0 of each row. A second column, when
    // present, is a type check: rows failing it are left out, as a page leaves them out, and set
    // foreign. first gets column 0 of the last row, which for COUNT(*) is the count.
    std::vector<std::int64_t> ids(const std::string& sql, const std::vector<std::string>& texts,
                                  std::int64_t* first = nullptr, bool* foreign = nullptr) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        for (std::size_t i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].data(), static_cast<int>(texts[i].size()),
                              SQLITE_TRANSIENT);
        std::vector<std::int64_t> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (first) *first = sqlite3_column_int64(st, 0);
            // Rows whose values have foreign types never reach a page.
            if (sqlite3_column_count(st) < 2 || sqlite3_column_int(st, 1))
                out.push_back(sqlite3_column_int64(st, 0));
            else if (foreign)
                *foreign = true;
        }
        sqlite3_finalize(st);
        return out;
    }

    vx::QsoPage list(std::string_view search, std::int64_t limit, std::int64_t offset, std::string_view sort,
                     bool desc) {
        // Sort keys must match exactly; any other text, "Call" included, sorts by time.
        const char* order = sort == "call"   ? "UPPER(call)"
                            : sort == "band" ? "freq_hz"
                            : sort == "mode" ? "mode"
                            : sort == "grid" ? "UPPER(grid)"
                                             : "time_ms";
        // q is the trimmed, upper-cased search compared to the band. s drops % and _, so the
        // user's text adds no wildcards to the LIKE patterns.
        std::string q = vx::to_upper(vx::trim_ws(search)), s;
        for (char c : q)
            if (c != '%' && c != '_') s.push_back(c);
        // ?1 (%s%) serves both the call and the name, ?2 (s%) the locator prefix, and ?3 (q) the
        // band equality.
        std::string filter = q.empty() ? "1=1"
                                       : "(UPPER(call) LIKE ?1 OR UPPER(grid) LIKE ?2 OR LOWER(band) = LOWER(?3) OR "
                                         "UPPER(COALESCE(name,'')) LIKE ?1)";
        std::vector<std::string> texts;
        if (!q.empty()) texts = {"%" + s + "%", s + "%", q};
        vx::QsoPage page;
        ids("SELECT COUNT(*) FROM qso_log WHERE " + filter, texts, &page.total);
        // The same clamps as the store: limit into 1..kMaxPage and offset to at least 0.
        std::int64_t n = std::clamp<std::int64_t>(limit, 1, vx::kMaxPage), m = std::max<std::int64_t>(offset, 0);
        // The second column is 1 only when every listed column has the type a page needs. A NULL
        // name counts as empty text.
        auto got = ids("SELECT id, typeof(call)='text' AND typeof(grid)='text' AND typeof(band)='text' AND "
                       "typeof(mode)='text' AND typeof(freq_hz)='integer' AND typeof(time_ms)='integer' AND "
                       "typeof(rst_sent)='text' AND typeof(rst_rcvd)='text' AND typeof(COALESCE(name,''))='text' "
                       "FROM qso_log WHERE " +
                           filter + " ORDER BY " + order + (desc ? " DESC" : " ASC") +
                           ", time_ms DESC, id DESC LIMIT " + std::to_string(n) + " OFFSET " + std::to_string(m),
                       texts);
        for (auto id : got) {
            QsoRow r;
            r.id = id;
            page.rows.push_back(r);
        }
        return page;
    }

    // The ids, or nothing when a row of foreign types made the call fail.
    std::optional<std::vector<std::int64_t>> previous(std::string_view call, std::int64_t limit) {
        bool foreign = false;
        // In the awkward log only name can hold a foreign type, so only it is checked, and any
        // such row makes the whole answer nothing.
        auto out = ids("SELECT id, typeof(COALESCE(name,''))='text' FROM qso_log WHERE UPPER(call) = UPPER(?1) "
                       "ORDER BY time_ms DESC, id DESC LIMIT " +
                           std::to_string(std::clamp<std::int64_t>(limit, 1, vx::kMaxPrevious)),
                       {std::string(vx::trim_ws(call))}, nullptr, &foreign);
        if (foreign) return std::nullopt;
        return out;
    }

    std::vector<vx::WorkedEntry> summary() {
        sqlite3_stmt* st = nullptr;
        // Groups by upper-case call, band as stored and the first four grid characters
        // upper-cased, keeping the latest time. The result is compared in the order this statement
        // returns.
        sqlite3_prepare_v2(db,
                           "SELECT UPPER(call), band, UPPER(SUBSTR(grid,1,4)), MAX(time_ms) FROM qso_log "
                           "GROUP BY UPPER(call), band, UPPER(SUBSTR(grid,1,4))",
                           -1, &st, nullptr);
        std::vector<vx::WorkedEntry> out;
        auto text = [&](int c) {
            // Reads by byte length, so texts with NUL bytes keep everything after the NUL.
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        };
        while (sqlite3_step(st) == SQLITE_ROW) out.push_back({text(0), text(1), text(2), sqlite3_column_int64(st, 3)});
        sqlite3_finalize(st);
        return out;
    }
};

// A log written by people and programs that disagree: letter case, the
// characters that sort between Z and a, text outside ASCII, NUL bytes,
// empty values, equal times, and a name stored as a blob.
void fill_awkward(sqlite3* db) {
    // Case variants, characters between Z and a in byte order, non-ASCII letters, embedded NULs,
    // an empty call and a backslash.
    const std::vector<std::string> calls = {"DL1ABC", "dl1abc", "Dl1Abc", "K_1AB", "K[1]", "K^1", "K`1", "KZ1",
                                            "Ka1",    "ÄB1",    "äb1",    "OH2/DL1ABC", "DL1ABC/P", "",
                                            std::string("A\0B", 3), std::string("a\0C", 3), "ZZ9Z", "zz9z", "K\\1"};
    const std::vector<std::string> grids = {"JO31ab", "jo31", "JO31", "", "ÄÖ12", "JO3", "ab12cd", "AB12"};
    const std::vector<std::string> bands = {"20m", "20M", "40m", "", "dl1", std::string("2\0m", 3)};
    const std::vector<std::string> modes = {"FT8", "CW", "ssb", "SSB", ""};
    const std::vector<std::string> names = {"", "Müller", "MÜLLER", "müller", "dl1 fan", std::string("X\0DL1", 5),
                                            "Åsa"};
    // A fixed seed gives the same 400 rows on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        QsoRow r;
        r.call = calls[rng() % calls.size()];
        r.grid = grids[rng() % grids.size()];
        r.band = bands[rng() % bands.size()];
        r.mode = modes[rng() % modes.size()];
        // Frequencies are 0, 7, 14, 21 or 28 MHz, so sorting by band has many ties.
        r.freq_hz = static_cast<std::int64_t>(rng() % 5) * 7'000'000;
        r.time_ms = static_cast<std::int64_t>(rng() % 60) * 1000;  // many equal times
        r.name = names[rng() % names.size()];
        auto id = vx::add_nth(db, r, 1'000'000);
        ASSERT_TRUE(id && *id);
    }
    // Every 11th id gets a NULL name, which reads as empty. Every 37th gets a blob name, a foreign
    // type for listings and previous contacts.
    sql(db, "UPDATE qso_log SET name = NULL WHERE id % 11 = 0");
    sql(db, "UPDATE qso_log SET name = CAST('dl1 blob' AS BLOB) WHERE id % 37 = 0");
}

// Compares every search, sort, direction and page against Reference, then previous contacts for
// several calls and limits, then the whole summary.
void expect_original_answers(sqlite3* db, const char* what) {
    Reference ref{db};
    const char* searches[] = {"", "dl", " dl1 ", "DL1", "ü", "Ü", "müller", "MÜLLER", "åsa", "%", "_", "20m",
                              "20M", "2", "jo3", "JO31AB", "K_", "[", "`", "\\", "ä", "nobody"};
    const char* sorts[] = {"time", "call", "band", "mode", "grid", "", "Call"};
    // The pages include an offset past the end and a zero limit with a negative offset, which
    // clamp to one row at offset 0.
    const std::pair<std::int64_t, std::int64_t> pages[] = {{7, 0}, {7, 13}, {50, 120}, {1000, 0}, {5, 10000}, {0, -5}};
    for (const char* search : searches)
        for (const char* sort : sorts)
            for (bool desc : {true, false})
                for (auto [limit, offset] : pages) {
                    auto got = vx::list_page(db, search, limit, offset, sort, desc);
                    ASSERT_TRUE(got) << got.error();
                    auto want = ref.list(search, limit, offset, sort, desc);
                    EXPECT_EQ(got->total, want.total) << what << " '" << search << "' " << sort << desc << limit;
                    EXPECT_EQ(ids(got->rows), ids(want.rows))
                        << what << " '" << search << "' " << sort << " " << desc << " " << limit << "/" << offset;
                }
    auto same_previous = [&](const std::string& call, std::int64_t limit) {
        auto got = vx::previous_qsos(db, call, limit);
        auto want = ref.previous(call, limit);
        // Both must agree on whether the call fails before their ids are compared.
        ASSERT_EQ(got.has_value(), want.has_value()) << what << " '" << call << "' " << limit;
        if (got) {
            EXPECT_EQ(ids(*got), *want) << what << " '" << call << "' " << limit;
        }
    };
    // Calls differing only by case or by the byte after a NUL, blank calls, and a one-letter call
    // that begins others.
    const std::vector<std::string> calls = {"DL1ABC", " dl1abc ", "K_1AB", "k_1ab", "K[1]", "ÄB1", "äb1", "", "  ",
                                            "A", "a", "ZZ9Z", "nobody", std::string("A\0B", 3),
                                            std::string("a\0b", 3), std::string("A\0C", 3)};
    for (const auto& call : calls)
        for (std::int64_t limit : {1, 12, 500}) same_previous(call, limit);
    auto summary = vx::worked_summary(db);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, ref.summary()) << what;
}

}  // namespace

TEST_F(StoreTest, QueriesAnswerAsTheOriginalStatementsWithAndWithoutTheNewIndex) {
    auto p = path();
    {
        auto db = open(p);
        fill_awkward(db.get());
        expect_original_answers(db.get(), "with the index");
    }
    // A file another program keeps without the index, open read only: it
    // stays without it and answers the same.
    {
        auto r = raw(p);
        // Drops only the index that open_log adds for case-insensitive call lookups.
        sql(r.get(), "DROP INDEX idx_qso_log_call_nocase");
    }
    // A file URI asking for read-only access; the check below shows open_log leaves the index
    // absent.
    auto ro = vx::open_log("file:" + p + "?mode=ro");
    ASSERT_TRUE(ro) << ro.error();
    expect_original_answers(ro->get(), "read only, without the index");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(ro->get(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_qso_log_call_nocase'", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
}

// Without NUL bytes the summary orders its rows by one joined key: calls,
// bands and squares that begin one another, bytes below the space, and keys
// longer than the 16 bytes compared first.
TEST_F(StoreTest, WorkedSummaryGroupsAsTheGroupingStatementWithoutNulBytes) {
    auto db = open(path());
    const std::vector<std::string> calls = {"K1", "k1", "K1/P", "K", "K1\x01", "K1 ", "", "ÄB1", "äb1",
                                            "VERYLONGCALLSIGN/P", "VERYLONGCALLSIGN/PORTABLE1",
                                            "verylongcallsign/portable2", "VERYLONGCALL"};
    const std::vector<std::string> bands = {"", "2m", "20m", "20M", "\x01", "2m\x01"};
    const std::vector<std::string> grids = {"", "J", "JO31", "jo31ab", "jo3\x01", "ÄÖ12"};
    std::mt19937 rng(11);
    for (const auto& call : calls)
        for (const auto& band : bands)
            for (const auto& grid : grids)
                for (int k = 0; k < 2; ++k) {
                    auto r = row(call, band, static_cast<std::int64_t>(rng() % 100'000));
                    r.grid = grid;
                    auto id = vx::add_nth(db.get(), r, 1'000'000);
                    ASSERT_TRUE(id && *id);
                }
    auto summary = vx::worked_summary(db.get());
    ASSERT_TRUE(summary) << summary.error();
    // The summary rows, in order, must equal the plain grouping statement.
    EXPECT_EQ(*summary, Reference{db.get()}.summary());
}

TEST_F(StoreTest, AnOlderFileGetsTheMissingIndexOnOpen) {
    auto p = path();
    {
        auto r = raw(p);
        // An older table with only the plain call index.
        sql(r.get(), std::string(kOldTable) + ")");
        sql(r.get(), "CREATE INDEX idx_qso_log_call ON qso_log(call)");
    }
    auto db = open(p);
    sqlite3_stmt* st = nullptr;
    // The fourth column of EXPLAIN QUERY PLAN is the plan text. It must name the nocase index,
    // which shows that open added it and that a case-insensitive call match uses it.
    sqlite3_prepare_v2(db.get(), "EXPLAIN QUERY PLAN SELECT id FROM qso_log WHERE call = 'X' COLLATE NOCASE", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))).find("idx_qso_log_call_nocase"),
              std::string::npos);
    sqlite3_finalize(st);
}

