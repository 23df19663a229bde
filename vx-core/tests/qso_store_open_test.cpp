/*
 * Tests how open_log creates, migrates and refuses store files. A new file in a new folder gets
 * every column and four indexes. An older table gains only the columns it lacks, placed after its
 * own, its rows kept, and a second open adds nothing. Failures come back as SQLite's own message
 * text. A store held under an exclusive lock by another connection fails to open until that lock
 * ends.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <sqlite3.h>

#include "test_files.h"
#include "vx/text.h"
#include "qso_store_fixture.h"

using namespace store_test;

// ---- opening and migration ----

TEST_F(StoreTest, NewStoreGetsAllColumnsAndItsIndexesInANewFolder) {
    // Both parent folders are missing, and opening must create them.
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
    // In the second case, comment and qth keep their place in the old table and the other columns
    // follow in the new store's order.
    const Case cases[] = {
        {"", kAllColumns},
        {", comment TEXT, qth TEXT",
         {"id", "call", "grid", "band", "mode", "freq_hz", "time_ms", "rst_sent", "rst_rcvd", "comment", "qth", "state",
          "power", "my_call", "my_grid", "name"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A separate file per case, so one case's migration never meets another's table.
        auto p = path(("old" + std::to_string(n++) + ".sqlite3").c_str());
        {
            // Scoped, so the fixture connection ends before open_log sees the file.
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
    // The existing Comment column differs only by case, so migration adds comment again and SQLite
    // rejects the duplicate name.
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
    // 4096 bytes of plain text make a file SQLite refuses as not a database.
    std::ofstream(junk) << std::string(4096, 'j');
    auto r3 = vx::open_log(junk);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error(), "file is not a database");
}

TEST_F(StoreTest, StoreLockedByAnotherConnectionFailsAfterTheBusyTimeout) {
    auto p = path();
    // Creates the store first, so the later open fails on the lock and not while creating the
    // file.
    open(p);
    auto other = raw(p);
    // An exclusive transaction keeps even readers out, so open_log fails once its busy wait runs
    // out, and succeeds after the rollback.
    sql(other.get(), "BEGIN EXCLUSIVE");
    auto r = vx::open_log(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database is locked");
    sql(other.get(), "ROLLBACK");
    EXPECT_TRUE(vx::open_log(p));
}

