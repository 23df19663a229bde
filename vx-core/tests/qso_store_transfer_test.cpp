#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sqlite3.h>

#include "test_files.h"
#include "vx/text.h"
#include "qso_store_fixture.h"

using namespace store_test;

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

// A merge in steps keeps the import's mark in the transaction of its rows:
// a step that fails leaves both as the step before left them.
TEST_F(StoreTest, AMergeStepCommitsTheImportMarkWithItsRows) {
    auto db = open(path());
    add(db.get(), row("B", "20m", 2));
    const std::vector<QsoRow> rows = {row("A", "20m", 1), row("B", "20m", 2), row("C", "20m", 3), row("D", "20m", 4)};
    auto step = [&](std::size_t from, std::size_t n, std::int64_t stored, bool last) {
        return vx::merge_rows(db.get(), std::span(rows).subspan(from, n), vx::MergeStep{stored, last});
    };
    auto mark = [&] { return vx::import_mark(db.get()).value_or(-1); };
    auto total = [&] { return vx::list_page(db.get(), "", 1, 0, "", true)->total; };
    EXPECT_EQ(step(0, 2, 0, false).value_or(99), 1u);
    EXPECT_EQ(mark(), 1);
    sql(db.get(), "CREATE TRIGGER boom BEFORE INSERT ON qso_log WHEN NEW.call = 'D' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(step(2, 2, 1, true));
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(total(), 2);
    sql(db.get(), "DROP TRIGGER boom");
    EXPECT_EQ(step(2, 1, 1, false).value_or(99), 1u);
    EXPECT_EQ(mark(), 2);
    EXPECT_EQ(step(3, 1, 2, true).value_or(99), 1u);
    EXPECT_EQ(vx::import_mark(db.get()).value(), std::nullopt);
    EXPECT_EQ(total(), 4);
}

// The mark taken away without waiting for a write lock another connection
// holds: it stays until the lock is free, and the connection keeps its own
// busy time-out for everything else.
TEST_F(StoreTest, TheImportMarkTakenAwayWithoutWaitingKeepsTheBusyTimeOut) {
    auto p = path();
    auto db = open(p);
    ASSERT_TRUE(vx::add_batch(db.get(), std::vector<vx::BatchItem>{{row("A", "20m", 1), 1}}, 0).committed);
    auto busy_ms = [&] {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), "PRAGMA busy_timeout", -1, &st, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        const auto ms = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return ms;
    };
    const auto before = busy_ms();
    EXPECT_GT(before, 0);
    auto other = vx::open_log(p);
    ASSERT_TRUE(other) << other.error();
    sql(other->get(), "BEGIN IMMEDIATE");
    auto cleared = vx::clear_import_mark(db.get(), false);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "database is locked");
    EXPECT_EQ(busy_ms(), before);
    EXPECT_EQ(vx::import_mark(db.get()).value(), 1);
    sql(other->get(), "ROLLBACK");
    EXPECT_TRUE(vx::clear_import_mark(db.get(), false));
    EXPECT_EQ(vx::import_mark(db.get()).value(), std::nullopt);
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
    // Bytes that are no UTF-8, as another program may have stored them: each
    // ill-formed sequence is written as U+FFFD, and the length counts the
    // value as written, so a reader takes exactly the value.
    auto bad = row("DL1BAD", "20m", 1'705'322'100'000, "CW", 0);
    bad.name = "\xed\xa0\x80Z";
    bad.comment = "a note that is cut \xe2\x82";
    add(db.get(), bad);

    EXPECT_EQ(*vx::export_adif(db.get()),
              "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n"
              "<CALL:4>W1AW <QSO_DATE:8>19691231 <TIME_ON:6>235959 <BAND:3>40m <FREQ:8>7.000001 <MODE:2>CW "
              "<RST_SENT:3>599 <RST_RCVD:3>579 <GRIDSQUARE:4>FN31 <EOR>\n"
              "<CALL:4>AA1A <QSO_DATE:8>19691231 <TIME_ON:6>235959 <BAND:3>40m <MODE:2>CW "
              "<RST_SENT:3>599 <RST_RCVD:3>579 <GRIDSQUARE:4>FN31 <EOR>\n"
              "<QSO_DATE:8>19700101 <TIME_ON:6>000000 <EOR>\n"
              "<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:6>123456 <BAND:3>20m <FREQ:9>14.074000 <MODE:3>FT8 "
              "<RST_SENT:3>-10 <RST_RCVD:3>+05 <GRIDSQUARE:6>FN31pr <STATION_CALLSIGN:5>DL0XX <MY_GRIDSQUARE:4>JO40 "
              "<NAME:3>Zoë <QTH:4>Köln <COMMENT:13>says <EOR> hi <EOR>\n"
              "<CALL:6>DL1BAD <QSO_DATE:8>20240115 <TIME_ON:6>123500 <BAND:3>20m <MODE:2>CW <RST_SENT:3>599 "
              "<RST_RCVD:3>579 <GRIDSQUARE:4>FN31 <NAME:4>\uFFFD\uFFFD\uFFFDZ <COMMENT:20>a note that is cut \uFFFD "
              "<EOR>\n");
}

// Another program's store may hold any 64-bit time. One outside the years
// 0000 to 9999 has no eight-digit date: its record keeps every other field
// and has neither date nor time, which no reader would take.
TEST_F(StoreTest, ExportLeavesOutTheDateAndTimeOfATimeNoDateCanShow) {
    struct Case {
        const char* call;
        std::int64_t time_ms;
        const char* date_time;  // the fields written, or "" for none
    };
    const Case cases[] = {
        {"MAX", std::numeric_limits<std::int64_t>::max(), ""},
        {"MIN", std::numeric_limits<std::int64_t>::min(), ""},
        {"TENK", 253'402'300'800'000, ""},           // 10000-01-01 00:00:00.000
        {"BIG", 8'640'000'000'000'001, ""},          // past the page's dates
        {"LAST", 253'402'300'799'999, "<QSO_DATE:8>99991231 <TIME_ON:6>235959 "},
        {"FIRST", -62'167'219'200'000, "<QSO_DATE:8>00000101 <TIME_ON:6>000000 "},
        {"BEFORE", -62'167'219'200'001, ""},         // 0000-01-01 less a millisecond
    };
    auto db = open(path());
    for (const auto& c : cases) add(db.get(), row(c.call, "20m", c.time_ms));
    auto exp = vx::export_adif(db.get());
    ASSERT_TRUE(exp) << exp.error();
    for (const auto& c : cases) {
        const std::string line = "<CALL:" + std::to_string(std::strlen(c.call)) + ">" + c.call + " " + c.date_time +
                                 "<BAND:3>20m <FREQ:9>14.020000 <MODE:2>CW <RST_SENT:3>599 <RST_RCVD:3>579 "
                                 "<GRIDSQUARE:4>FN31 <EOR>\n";
        EXPECT_NE(exp->find(line), std::string::npos) << c.time_ms << " in\n" << *exp;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(exp->begin(), exp->end(), '\n')), 4 + std::size(cases));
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


// The columns later versions added may be NULL in an older file (read as
// empty) or hold another program's values of other types (the row is left
// out, as from a listing); a table whose ids are not integers is written in
// time order all the same.
TEST_F(StoreTest, ExportReadsLaterColumnsNullAsEmptyAndSkipsOtherTypes) {
    auto p = path();
    {
        auto r = raw(p);
        sql(r.get(), std::string(kOldTable) + ")");
        sql(r.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) VALUES "
                     "('OLD','','20m','CW',14020000,2000,'599','599')");
    }
    auto db = open(p);
    sql(db.get(), "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd,comment,name,qth) "
                  "VALUES ('BLOBNOTE','','20m','CW',14020000,1000,'','',x'35','',''),"
                  "('BLOBQTH','','20m','CW',14020000,1000,'','','','',x'41'),"
                  "('FIRST','','20m','CW',0,1000,'','',NULL,'Ann',NULL)");
    const std::string head = "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n";
    const std::string records =
        "<CALL:5>FIRST <QSO_DATE:8>19700101 <TIME_ON:6>000001 <BAND:3>20m <MODE:2>CW <NAME:3>Ann <EOR>\n"
        "<CALL:3>OLD <QSO_DATE:8>19700101 <TIME_ON:6>000002 <BAND:3>20m <FREQ:9>14.020000 <MODE:2>CW "
        "<RST_SENT:3>599 <RST_RCVD:3>599 <EOR>\n";
    EXPECT_EQ(vx::export_adif(db.get()).value_or(""), head + records);

    // The same rows in a table keyed by text: read in time order instead.
    auto q = path("text-ids.sqlite3");
    {
        auto r = raw(q);
        sql(r.get(), "CREATE TABLE qso_log (id TEXT PRIMARY KEY, call TEXT, grid TEXT, band TEXT, mode TEXT, "
                     "freq_hz INTEGER, time_ms INTEGER, rst_sent TEXT, rst_rcvd TEXT)");
        sql(r.get(), "INSERT INTO qso_log VALUES ('b','OLD','','20m','CW',14020000,2000,'599','599'),"
                     "('a','FIRST','','20m','CW',0,1000,'','')");
    }
    auto t = vx::open_log(q);
    ASSERT_TRUE(t) << t.error();
    sql(t->get(), "UPDATE qso_log SET name = 'Ann' WHERE id = 'a'");
    EXPECT_EQ(vx::export_adif(t->get()).value_or(""), head + records);
}
