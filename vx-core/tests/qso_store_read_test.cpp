#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <unistd.h>

#include "test_files.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace fs = std::filesystem;
using vx::QsoRow;

namespace {

// A fresh folder per test, removed afterwards.
class StoreTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("zr-store-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name = "qso_log.sqlite3") const { return (dir / name).string(); }

    vx::Db open(const std::string& p) {
        auto db = vx::open_log(p);
        EXPECT_TRUE(db) << db.error();
        return db ? std::move(*db) : vx::Db();
    }
};

void sql(sqlite3* db, const std::string& text) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
    ASSERT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in: " << text;
}

// A plain connection for building fixtures the way another program would.
vx::Db raw(const std::string& p) {
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    return vx::Db(db);
}

std::vector<std::string> columns(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('qso_log')", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

QsoRow row(std::string call, std::string band, std::int64_t time_ms, std::string mode = "CW",
           std::int64_t freq = 14'020'000) {
    QsoRow r;
    r.call = std::move(call);
    r.band = std::move(band);
    r.time_ms = time_ms;
    r.mode = std::move(mode);
    r.freq_hz = freq;
    r.grid = "FN31";
    r.rst_sent = "599";
    r.rst_rcvd = "579";
    return r;
}

std::int64_t add(sqlite3* db, const QsoRow& r) {
    auto id = vx::add_if_new(db, r);
    EXPECT_TRUE(id && *id) << (id ? "duplicate" : id.error());
    return id && *id ? **id : 0;
}

std::vector<std::int64_t> ids(const std::vector<QsoRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

const std::vector<std::string> kAllColumns = {"id",       "call",     "grid",  "band",    "mode",    "freq_hz",
                                              "time_ms",  "rst_sent", "rst_rcvd", "state", "power", "comment",
                                              "my_call",  "my_grid",  "name",  "qth"};

const char* kOldTable =
    "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, "
    "band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
    "rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL";

}  // namespace

// ---- opening and migration ----

TEST_F(StoreTest, NewStoreGetsAllColumnsAndItsIndexesInANewFolder) {
    auto p = (dir / "a" / "b" / "qso_log.sqlite3").string();
    auto db = open(p);
    ASSERT_TRUE(db);
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(columns(db.get()), kAllColumns);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='qso_log' ORDER BY name",
                       -1, &st, nullptr);
    std::vector<std::string> idx;
    while (sqlite3_step(st) == SQLITE_ROW) idx.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    EXPECT_EQ(idx, (std::vector<std::string>{"idx_qso_log_call", "idx_qso_log_call_nocase", "idx_qso_log_call_odd",
                                          "idx_qso_log_time"}));
}

TEST_F(StoreTest, MigrationAddsOnlyMissingColumnsInOrderAndKeepsRows) {
    struct Case {
        const char* extra;  // columns the old table already has
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"", kAllColumns},
        {", comment TEXT, qth TEXT",
         {"id", "call", "grid", "band", "mode", "freq_hz", "time_ms", "rst_sent", "rst_rcvd", "comment", "qth", "state",
          "power", "my_call", "my_grid", "name"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto p = path(("old" + std::to_string(n++) + ".sqlite3").c_str());
        {
            auto r = raw(p);
            sql(r.get(), std::string(kOldTable) + c.extra + ")");
            sql(r.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                         "VALUES ('DL1ABC','JO31','20m','SSB',14200000,1000,'59','57')");
        }
        {
            auto db = open(p);
            EXPECT_EQ(columns(db.get()), c.expect) << c.extra;
            // Rows written before the columns existed read them as empty texts.
            auto page = vx::list_page(db.get(), "", 10, 0, "time", true);
            ASSERT_TRUE(page);
            ASSERT_EQ(page->rows.size(), 1u);
            EXPECT_EQ(page->rows[0].call, "DL1ABC");
            EXPECT_EQ(page->rows[0].comment, "");
            EXPECT_EQ(page->rows[0].qth, "");
        }
        auto again = open(p);  // a second open adds nothing
        EXPECT_EQ(columns(again.get()), c.expect);
    }
}

TEST_F(StoreTest, OpenFailuresCarryTheRightText) {
    // A column under another letter case is not recognised, and SQLite refuses the duplicate.
    auto mixed = path("mixed.sqlite3");
    sql(raw(mixed).get(), std::string(kOldTable) + ", Comment TEXT)");
    auto r1 = vx::open_log(mixed);
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error(), "duplicate column name: comment");

    // The parent "folder" is a file: the open reports the path twice.
    std::ofstream(dir / "plainfile") << "x";
    auto bad = (dir / "plainfile" / "sub" / "qso_log.sqlite3").string();
    auto r2 = vx::open_log(bad);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), bad + ": unable to open database file: " + bad);

    auto junk = path("junk.sqlite3");
    std::ofstream(junk) << std::string(4096, 'j');
    auto r3 = vx::open_log(junk);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error(), "file is not a database");
}

TEST_F(StoreTest, StoreLockedByAnotherConnectionFailsAfterTheBusyTimeout) {
    auto p = path();
    open(p);
    auto other = raw(p);
    sql(other.get(), "BEGIN EXCLUSIVE");
    auto r = vx::open_log(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database is locked");
    sql(other.get(), "ROLLBACK");
    EXPECT_TRUE(vx::open_log(p));
}

// ---- adding, duplicates, clearing ----

TEST_F(StoreTest, AddIfNewRefusesSameCallBandAndTimeOnly) {
    auto db = open(path());
    add(db.get(), row("K1ABC", "20m", 1000));
    struct Case {
        QsoRow r;
        bool added;
    };
    const Case cases[] = {
        {row("K1ABC", "20m", 1000, "SSB", 14'200'000), false},  // other mode and frequency: still a duplicate
        {row("k1abc", "20m", 1000), true},                      // letter case counts
        {row("K1ABC", "40m", 1000), true},
        {row("K1ABC", "20m", 1001), true},
    };
    for (const auto& c : cases) {
        auto id = vx::add_if_new(db.get(), c.r);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->has_value(), c.added) << c.r.call << " " << c.r.band << " " << c.r.time_ms;
    }
    EXPECT_EQ(vx::list_page(db.get(), "", 100, 0, "", true)->total, 4);
}

TEST_F(StoreTest, AddNthAddsAContactAsOftenAsTheFileHoldsIt) {
    auto db = open(path());
    auto r = row("W1AW", "20m", 5000, "FT8");
    struct Step {
        QsoRow r;
        std::int64_t nth;
        bool added;
    };
    auto other_mode = r;
    other_mode.mode = "CW";
    const Step steps[] = {
        {r, 0, true},            // nth below 1 counts as 1: nothing matches yet
        {r, -5, false},          // one match, bound 1
        {r, 1, false},
        {r, 2, true},            // the file holds it twice
        {r, 2, false},           // loading the same file again adds nothing
        {other_mode, 1, true},   // the mode is part of this key
    };
    for (const auto& s : steps) {
        auto id = vx::add_nth(db.get(), s.r, s.nth);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->has_value(), s.added) << "nth " << s.nth << " mode " << s.r.mode;
    }
    // add_if_new would refuse the other mode.
    EXPECT_FALSE(vx::add_if_new(db.get(), row("W1AW", "20m", 5000, "RTTY"))->has_value());
}

TEST_F(StoreTest, ClearAnswersCountAndIdsAreNeverReused) {
    auto db = open(path());
    EXPECT_EQ(*vx::clear_log(db.get()), 0u);
    add(db.get(), row("A1A", "20m", 1));
    auto last = add(db.get(), row("B1B", "20m", 2));
    EXPECT_EQ(*vx::clear_log(db.get()), 2u);
    EXPECT_EQ(vx::list_page(db.get(), "", 10, 0, "", true)->total, 0);
    EXPECT_GT(add(db.get(), row("C1C", "20m", 3)), last);
}

TEST_F(StoreTest, UpdateKeepsOwnCallAndLocatorAndDeleteAnswersWhetherARowWent) {
    auto db = open(path());
    auto r = row("K1ABC", "20m", 1000);
    r.my_call = "DL0XX";
    r.my_grid = "JO40";
    r.id = add(db.get(), r);
    QsoRow changed = row("K1XYZ", "40m", 2000, "SSB", 7'100'000);
    changed.id = r.id;
    changed.comment = "c";
    changed.name = "Ann";
    changed.qth = "Town";
    changed.my_call = "OTHER";
    ASSERT_TRUE(*vx::update_qso(db.get(), changed));
    auto got = vx::list_page(db.get(), "", 10, 0, "", true)->rows.at(0);
    changed.my_call = "DL0XX";
    changed.my_grid = "JO40";
    EXPECT_EQ(got, changed);
    changed.id = 999;
    EXPECT_FALSE(*vx::update_qso(db.get(), changed));
    EXPECT_FALSE(*vx::delete_qso(db.get(), 999));
    EXPECT_TRUE(*vx::delete_qso(db.get(), r.id));
}

TEST_F(StoreTest, TwinsSharingCallBandAndTimeAreChangedAndDeletedByTheirOwnId) {
    // An imported file may hold the same contact twice; each copy is its own row.
    auto db = open(path());
    auto twin = row("K1ABC", "20m", 1000, "FT8");
    auto first = vx::add_nth(db.get(), twin, 1);
    auto second = vx::add_nth(db.get(), twin, 2);
    ASSERT_TRUE(first && second && *first && *second);
    ASSERT_NE(**first, **second);

    QsoRow changed = twin;
    changed.id = **second;
    changed.comment = "the second one";
    ASSERT_TRUE(*vx::update_qso(db.get(), changed));
    auto rows = vx::list_page(db.get(), "", 10, 0, "", true)->rows;
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_EQ(r.comment, r.id == **second ? "the second one" : "") << r.id;

    ASSERT_TRUE(*vx::delete_qso(db.get(), **first));
    rows = vx::list_page(db.get(), "", 10, 0, "", true)->rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, **second);
    EXPECT_EQ(rows[0].comment, "the second one");
}

// ---- listing ----

class ListTest : public StoreTest {
protected:
    vx::Db db;
    std::int64_t a, b, c, d, e;
    void SetUp() override {
        StoreTest::SetUp();
        db = open(path());
        auto r = row("dl1abc", "20m", 3000, "SSB", 14'200'000);
        r.grid = "jo31ab";
        a = add(db.get(), r);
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
    sql(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 5100) "
                  "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                  "SELECT 'X'||i,'','20m','CW',0,i,'','' FROM n");
    std::int64_t total = 0;
    EXPECT_EQ(list("", "time", true, 1'000'000, 0, &total).size(), 5000u);
    EXPECT_EQ(total, 5105);
}

TEST_F(ListTest, SearchMatchesCallNameLocatorPrefixAndBand) {
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* search;
        V expect;  // newest first
    };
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
        std::int64_t total = -1;
        EXPECT_EQ(list(k.search, "", true, 100, 0, &total), k.expect) << k.search;
        EXPECT_EQ(total, static_cast<std::int64_t>(k.expect.size())) << k.search;
    }
}

TEST_F(StoreTest, EmptyStoreListsNothing) {
    auto db = open(path());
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
    QsoRow listed = page->rows.front();
    listed.rst_sent = "449";
    listed.qth = "short";
    ASSERT_TRUE(vx::update_qso(db.get(), listed));
    EXPECT_EQ(stored("comment"), static_cast<std::int64_t>(n + 1000));
    EXPECT_EQ(stored("qth"), 5);
    EXPECT_EQ(stored("rst_sent"), 3);
    listed.comment = listed.comment.substr(0, 2 * (n - 1));
    ASSERT_TRUE(vx::update_qso(db.get(), listed));
    EXPECT_EQ(stored("comment"), static_cast<std::int64_t>(n - 1));
}

TEST_F(StoreTest, WorkedSummaryGroupsCaseAndFourCharacterLocators) {
    auto db = open(path());
    EXPECT_TRUE(vx::worked_summary(db.get())->empty());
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
    std::sort(w->begin(), w->end(), [](auto& x, auto& y) { return x.band < y.band; });
    EXPECT_EQ(*w, (std::vector<vx::WorkedEntry>{{"DL1ABC", "20m", "JO31", 5000}, {"DL1ABC", "40m", "", 2000}}));
}

// ---- a store written by another program with other column types ----

TEST_F(StoreTest, ForeignTypesAreSkippedByListsAndFailPreviousAndSummary) {
    auto p = path();
    {
        auto r = raw(p);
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
    EXPECT_EQ(page->total, 4);
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].call, "GOOD");
    EXPECT_EQ(page->rows[0].comment, "");
    EXPECT_EQ(page->rows[0].freq_hz, 14'020'000);

    auto prev = vx::previous_qsos(db.get(), "real", 10);
    ASSERT_FALSE(prev);
    EXPECT_EQ(prev.error(), "column `freq_hz` holds a real number where an integer was expected");
    EXPECT_TRUE(vx::previous_qsos(db.get(), "good", 10));

    auto exp = vx::export_adif(db.get());
    ASSERT_TRUE(exp);
    EXPECT_NE(exp->find("<CALL:4>GOOD"), std::string::npos);
    EXPECT_EQ(exp->find("REAL"), std::string::npos);
    EXPECT_EQ(exp->find("BLOB"), std::string::npos);

    sql(db.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                  "VALUES ('T','','20m','CW',1,'soon','','')");
    auto w = vx::worked_summary(db.get());
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "column `MAX(time_ms)` holds a text where an integer was expected");
}

// ---- merging ----

TEST_F(StoreTest, MergeAddsWhatIsMissingOnceAndCarriesOnlyTheEightValues) {
    auto src = path("source.sqlite3");
    {
        // Another program's store: no NOT NULL constraints, extra columns of its own.
        auto s = raw(src);
        sql(s.get(), "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call, grid, band, mode, freq_hz, "
                     "time_ms, rst_sent, rst_rcvd, comment, my_call, name, extra)");
        sql(s.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd,comment,my_call,"
                     "name) VALUES ('K1ABC','FN31','20m','CW',1,3000,'599','579','hello','DL0XX','Bob'),"
                     "('K1ABC','FN31','20m','SSB',1,1000,'59','57',NULL,NULL,NULL),"  // target has it in CW
                     "('k1abc','FN31','20m','CW',1,1000,'','',NULL,NULL,NULL),"       // case differs: added
                     "('W1AW','','40m','CW',1,2000,'','',NULL,NULL,NULL)");
        // Rows that share call, band and time collapse to the first in source order.
        sql(s.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) VALUES "
                     "('W1AW','AA00','40m','FT8',1,2000,'',''),"
                     "('NULLRST','','20m','CW',1,500,NULL,''),"
                     "('REALF','','20m','CW',1.5,600,'','')");
    }
    auto db = open(path());
    add(db.get(), row("K1ABC", "20m", 1000, "CW"));
    auto n = vx::import_log(db.get(), src);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 3u);
    auto page = vx::list_page(db.get(), "", 100, 0, "time", false);
    std::vector<std::string> calls;
    for (auto& r : page->rows) calls.push_back(r.call + "/" + r.mode + "/" + r.comment + r.name + r.my_call);
    EXPECT_EQ(calls, (std::vector<std::string>{"k1abc/CW/", "K1ABC/CW/", "W1AW/CW/", "K1ABC/CW/"}));

    EXPECT_EQ(*vx::import_log(db.get(), src), 0u);          // again: nothing new
    EXPECT_EQ(*vx::import_log(db.get(), path()), 0u);       // its own file: nothing new
}

TEST_F(StoreTest, MergeRefusesSourcesWithoutTheRequiredColumns) {
    struct Case {
        const char* name;
        const char* create;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"norcvd.db", "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, grid, band, mode, freq_hz, time_ms, rst_sent)",
         "has no qso_log table with a 'rst_rcvd' column"},
        {"nogridmode.db", "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, band, freq_hz, time_ms, rst_sent, rst_rcvd)",
         "has no qso_log table with a 'grid' column"},
        {"upper.db", "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, Call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd)",
         "has no qso_log table with a 'call' column"},
        {"notable.db", "CREATE TABLE other (call)", "has no qso_log table with a 'call' column"},
    };
    auto db = open(path());
    for (const auto& c : cases) {
        auto p = path(c.name);
        sql(raw(p).get(), c.create);
        auto r = vx::import_log(db.get(), p);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), p + " " + c.expect);
    }
    // All eight columns but no id to order by: SQLite's own message.
    auto noid = path("noid.db");
    sql(raw(noid).get(), "CREATE TABLE qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd)");
    auto r0 = vx::import_log(db.get(), noid);
    ASSERT_FALSE(r0);
    EXPECT_EQ(r0.error(), "no such column: id");
    auto missing = path("missing.sqlite3");
    auto r = vx::import_log(db.get(), missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), missing + ": unable to open database file: " + missing);
    EXPECT_FALSE(fs::exists(missing));
    // A name that looks like a URI stays a file name: no options, no creation.
    r = vx::import_log(db.get(), "file:" + missing + "?mode=rwc");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(missing));
    auto junk = path("junk.db");
    std::ofstream(junk) << std::string(2048, 'j');
    r = vx::import_log(db.get(), junk);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file is not a database");
}

TEST_F(StoreTest, MergeIntoAStoreAnotherProgramIsWritingChangesNothing) {
    auto src = path("source.sqlite3");
    {
        auto s = open(src);
        add(s.get(), row("A1A", "20m", 1));
        add(s.get(), row("B1B", "20m", 2));
    }
    auto p = path();
    auto db = open(p);
    auto other = raw(p);
    sql(other.get(), "BEGIN IMMEDIATE");  // another program holds the write lock
    auto r = vx::import_log(db.get(), src);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database is locked");
    sql(other.get(), "ROLLBACK");
    EXPECT_EQ(vx::list_page(db.get(), "", 10, 0, "", true)->total, 0);
    EXPECT_TRUE(sqlite3_get_autocommit(db.get()));  // no transaction left open
    EXPECT_EQ(*vx::import_log(db.get(), src), 2u);
}

TEST_F(StoreTest, MergeFromADamagedSourceFailsInsteadOfAddingPart) {
    auto src = path("damaged.sqlite3");
    {
        auto s = raw(src);
        sql(s.get(), std::string(kOldTable) + ")");
        sql(s.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000) "
                     "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                     "SELECT 'K'||i, printf('%.60c', 'x'),'20m','CW',14000000,i,'599','599' FROM n");
    }
    ASSERT_GT(fs::file_size(src), 40u * 4096);
    {
        // Overwrite a data page in the middle of the table.
        std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20 * 4096);
        std::string junk(4096, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto db = open(path());
    auto r = vx::import_log(db.get(), src);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database disk image is malformed");
    EXPECT_EQ(vx::list_page(db.get(), "", 10, 0, "", true)->total, 0);
}

// ---- ADIF export ----

TEST_F(StoreTest, ExportIsByteExact) {
    auto db = open(path());
    EXPECT_EQ(*vx::export_adif(db.get()), "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n");
    EXPECT_EQ(vx::export_adif(db.get())->size(), 49u);

    auto r = row("K1ABC", "20m", 1'705'322'096'789, "FT8", 14'074'000);
    r.grid = "FN31pr";
    r.rst_sent = "-10";
    r.rst_rcvd = "+05";
    r.my_call = "DL0XX";
    r.my_grid = "JO40";
    r.name = "Zoë";
    r.qth = "Köln";
    r.comment = "says <EOR> hi";
    add(db.get(), r);
    auto second = row("", "", 0, "", 0);  // empty call: no CALL field, record still written
    second.grid = second.rst_sent = second.rst_rcvd = "";
    add(db.get(), second);
    auto before = row("W1AW", "40m", -1, "CW", 7'000'001);
    add(db.get(), before);
    auto same_time_later_id = row("AA1A", "40m", -1, "CW", -5);
    add(db.get(), same_time_later_id);

    EXPECT_EQ(*vx::export_adif(db.get()),
              "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n"
              "<CALL:4>W1AW <QSO_DATE:8>19691231 <TIME_ON:6>235959 <BAND:3>40m <FREQ:8>7.000001 <MODE:2>CW "
              "<RST_SENT:3>599 <RST_RCVD:3>579 <GRIDSQUARE:4>FN31 <EOR>\n"
              "<CALL:4>AA1A <QSO_DATE:8>19691231 <TIME_ON:6>235959 <BAND:3>40m <MODE:2>CW "
              "<RST_SENT:3>599 <RST_RCVD:3>579 <GRIDSQUARE:4>FN31 <EOR>\n"
              "<QSO_DATE:8>19700101 <TIME_ON:6>000000 <EOR>\n"
              "<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:6>123456 <BAND:3>20m <FREQ:9>14.074000 <MODE:3>FT8 "
              "<RST_SENT:3>-10 <RST_RCVD:3>+05 <GRIDSQUARE:6>FN31pr <STATION_CALLSIGN:5>DL0XX <MY_GRIDSQUARE:4>JO40 "
              "<NAME:3>Zoë <QTH:4>Köln <COMMENT:13>says <EOR> hi <EOR>\n");
}

// The file is read back by the page's reader in its own tests, which check
// that every mode comes back as stored.
TEST_F(StoreTest, ExportWritesModesThatAdifFilesAsSubmodesAsTheirPair) {
    auto db = open(path());
    const std::int64_t t0 = 1'705'320'000'000;  // 2024-01-15 12:00:00 UTC
    add(db.get(), row("K1AA", "20m", t0, "FT4", 14'080'000));
    add(db.get(), row("K2BB", "20m", t0 + 60'000, "PSK31", 14'070'000));
    add(db.get(), row("K3CC", "40m", t0 + 120'000, "JS8", 7'078'000));
    add(db.get(), row("K4DD", "20m", t0 + 180'000, "FT8", 14'074'000));
    add(db.get(), row("K5EE", "20m", t0 + 240'000, "SSB", 14'250'000));
    auto exp = vx::export_adif(db.get());
    ASSERT_TRUE(exp) << exp.error();
    EXPECT_EQ(*exp, zr_test::fixture("adif/core-export-submodes.adi"));
}

TEST_F(StoreTest, ReadsThatBreakOffAreErrorsNotShortAnswers) {
    auto db = open(path());
    for (int i = 0; i < 200; ++i) {
        char call[8] = {'K'};
        auto end = std::to_chars(call + 1, call + sizeof call, i).ptr;
        // Every second contact is K1, so its earlier contacts fill many rows.
        add(db.get(), row(i % 2 ? "K1" : std::string(call, end), "20m", i));
    }
    // Stop the virtual machine part-way, as a failing disk read would.
    sqlite3_progress_handler(db.get(), 50, [](void*) { return 1; }, nullptr);
    auto exp = vx::export_adif(db.get());
    ASSERT_FALSE(exp);
    EXPECT_EQ(exp.error(), "interrupted");
    auto prev = vx::previous_qsos(db.get(), "K1", 500);
    ASSERT_FALSE(prev);
    EXPECT_EQ(prev.error(), "interrupted");
    EXPECT_FALSE(vx::worked_summary(db.get()));
    sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
    EXPECT_TRUE(vx::export_adif(db.get()));
}

// ---- the queries answer as their original statements did ----

namespace {

// The original statements, run as they were written before the store had
// its own indexes and single-pass queries.
struct Reference {
    sqlite3* db;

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
        const char* order = sort == "call"   ? "UPPER(call)"
                            : sort == "band" ? "freq_hz"
                            : sort == "mode" ? "mode"
                            : sort == "grid" ? "UPPER(grid)"
                                             : "time_ms";
        std::string q = vx::to_upper(vx::trim_ws(search)), s;
        for (char c : q)
            if (c != '%' && c != '_') s.push_back(c);
        std::string filter = q.empty() ? "1=1"
                                       : "(UPPER(call) LIKE ?1 OR UPPER(grid) LIKE ?2 OR LOWER(band) = LOWER(?3) OR "
                                         "UPPER(COALESCE(name,'')) LIKE ?1)";
        std::vector<std::string> texts;
        if (!q.empty()) texts = {"%" + s + "%", s + "%", q};
        vx::QsoPage page;
        ids("SELECT COUNT(*) FROM qso_log WHERE " + filter, texts, &page.total);
        std::int64_t n = std::clamp<std::int64_t>(limit, 1, vx::kMaxPage), m = std::max<std::int64_t>(offset, 0);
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
        auto out = ids("SELECT id, typeof(COALESCE(name,''))='text' FROM qso_log WHERE UPPER(call) = UPPER(?1) "
                       "ORDER BY time_ms DESC, id DESC LIMIT " +
                           std::to_string(std::clamp<std::int64_t>(limit, 1, vx::kMaxPrevious)),
                       {std::string(vx::trim_ws(call))}, nullptr, &foreign);
        if (foreign) return std::nullopt;
        return out;
    }

    std::vector<vx::WorkedEntry> summary() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT UPPER(call), band, UPPER(SUBSTR(grid,1,4)), MAX(time_ms) FROM qso_log "
                           "GROUP BY UPPER(call), band, UPPER(SUBSTR(grid,1,4))",
                           -1, &st, nullptr);
        std::vector<vx::WorkedEntry> out;
        auto text = [&](int c) {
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
    const std::vector<std::string> calls = {"DL1ABC", "dl1abc", "Dl1Abc", "K_1AB", "K[1]", "K^1", "K`1", "KZ1",
                                            "Ka1",    "ÄB1",    "äb1",    "OH2/DL1ABC", "DL1ABC/P", "",
                                            std::string("A\0B", 3), std::string("a\0C", 3), "ZZ9Z", "zz9z", "K\\1"};
    const std::vector<std::string> grids = {"JO31ab", "jo31", "JO31", "", "ÄÖ12", "JO3", "ab12cd", "AB12"};
    const std::vector<std::string> bands = {"20m", "20M", "40m", "", "dl1", std::string("2\0m", 3)};
    const std::vector<std::string> modes = {"FT8", "CW", "ssb", "SSB", ""};
    const std::vector<std::string> names = {"", "Müller", "MÜLLER", "müller", "dl1 fan", std::string("X\0DL1", 5),
                                            "Åsa"};
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        QsoRow r;
        r.call = calls[rng() % calls.size()];
        r.grid = grids[rng() % grids.size()];
        r.band = bands[rng() % bands.size()];
        r.mode = modes[rng() % modes.size()];
        r.freq_hz = static_cast<std::int64_t>(rng() % 5) * 7'000'000;
        r.time_ms = static_cast<std::int64_t>(rng() % 60) * 1000;  // many equal times
        r.name = names[rng() % names.size()];
        auto id = vx::add_nth(db, r, 1'000'000);
        ASSERT_TRUE(id && *id);
    }
    sql(db, "UPDATE qso_log SET name = NULL WHERE id % 11 = 0");
    sql(db, "UPDATE qso_log SET name = CAST('dl1 blob' AS BLOB) WHERE id % 37 = 0");
}

void expect_original_answers(sqlite3* db, const char* what) {
    Reference ref{db};
    const char* searches[] = {"", "dl", " dl1 ", "DL1", "ü", "Ü", "müller", "MÜLLER", "åsa", "%", "_", "20m",
                              "20M", "2", "jo3", "JO31AB", "K_", "[", "`", "\\", "ä", "nobody"};
    const char* sorts[] = {"time", "call", "band", "mode", "grid", "", "Call"};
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
        ASSERT_EQ(got.has_value(), want.has_value()) << what << " '" << call << "' " << limit;
        if (got) {
            EXPECT_EQ(ids(*got), *want) << what << " '" << call << "' " << limit;
        }
    };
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
        sql(r.get(), "DROP INDEX idx_qso_log_call_nocase");
    }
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

TEST_F(StoreTest, AnOlderFileGetsTheMissingIndexOnOpen) {
    auto p = path();
    {
        auto r = raw(p);
        sql(r.get(), std::string(kOldTable) + ")");
        sql(r.get(), "CREATE INDEX idx_qso_log_call ON qso_log(call)");
    }
    auto db = open(p);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.get(), "EXPLAIN QUERY PLAN SELECT id FROM qso_log WHERE call = 'X' COLLATE NOCASE", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))).find("idx_qso_log_call_nocase"),
              std::string::npos);
    sqlite3_finalize(st);
}

// ---- adding in batches ----

TEST_F(StoreTest, BatchAnswersEachRecordAsAddingItAloneWould) {
    // The same records, with and without occurrence counts, into two stores:
    // one record at a time, and as one batch.
    std::vector<vx::BatchItem> items;
    for (int i = 0; i < 60; ++i) {
        auto r = row(i % 7 ? "K" + std::to_string(i % 9) : "dl1abc", i % 2 ? "20m" : "40m", (i % 5) * 1000,
                     i % 3 ? "CW" : "SSB");
        r.comment = i % 4 ? "" : "Спасибо";
        items.push_back({r, i % 10 == 9 ? std::nullopt : std::optional<std::int64_t>(1 + i % 3)});
    }
    auto alone = open(path("alone.sqlite3"));
    auto batched = open(path("batched.sqlite3"));
    add(alone.get(), row("K1", "20m", 1000));
    add(batched.get(), row("K1", "20m", 1000));
    std::vector<std::optional<std::int64_t>> want;
    for (const auto& it : items) {
        auto id = it.nth ? vx::add_nth(alone.get(), it.row, *it.nth) : vx::add_if_new(alone.get(), it.row);
        ASSERT_TRUE(id) << id.error();
        want.push_back(*id);
    }
    auto got = vx::add_batch(batched.get(), items);
    EXPECT_FALSE(got.error) << *got.error;
    EXPECT_EQ(got.ids, want);
    EXPECT_EQ(vx::export_adif(alone.get()), vx::export_adif(batched.get()));
    EXPECT_TRUE(vx::add_batch(batched.get(), {}).ids.empty());
}

TEST_F(StoreTest, BatchStopsAtAFailingRecordKeepingWhatCameBefore) {
    auto p = path();
    auto db = open(p);
    // Stand-ins for a failing disk, made in the test's own file only.
    sql(db.get(), "CREATE TRIGGER refuse BEFORE INSERT ON qso_log WHEN NEW.call = 'BAD' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    sql(db.get(), "CREATE TRIGGER undo BEFORE INSERT ON qso_log WHEN NEW.call = 'UNDO' "
                  "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END");
    std::vector<vx::BatchItem> items = {{row("A1", "20m", 1), 1}, {row("A2", "20m", 2), 1}, {row("BAD", "20m", 3), 1},
                                        {row("A4", "20m", 4), 1}};
    auto got = vx::add_batch(db.get(), items);
    ASSERT_EQ(got.ids.size(), 2u);
    EXPECT_EQ(got.error, "refused");
    // Committed for every connection, and nothing after the failing record.
    auto other = vx::open_log(p);
    ASSERT_TRUE(other);
    auto listed = vx::list_page(other->get(), "", 10, 0, "time", false);
    EXPECT_EQ(ids(listed->rows), (std::vector<std::int64_t>{*got.ids[0], *got.ids[1]}));

    // A failure that ends the whole transaction keeps nothing of the batch.
    items = {{row("B1", "20m", 11), 1}, {row("UNDO", "20m", 12), 1}, {row("B3", "20m", 13), 1}};
    got = vx::add_batch(db.get(), items);
    EXPECT_TRUE(got.ids.empty());
    EXPECT_EQ(got.error, "rolled back");
    EXPECT_EQ(vx::list_page(other->get(), "", 10, 0, "time", false)->total, 2);

    // A store another program holds locked: nothing starts.
    sqlite3_busy_timeout(db.get(), 50);
    sql(other->get(), "BEGIN IMMEDIATE");
    got = vx::add_batch(db.get(), items);
    EXPECT_TRUE(got.ids.empty());
    EXPECT_EQ(got.error, "database is locked");
    sql(other->get(), "ROLLBACK");
    EXPECT_EQ(vx::list_page(db.get(), "", 10, 0, "time", false)->total, 2);
}
