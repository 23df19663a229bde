// What the store's tests share: a fresh folder per test, fixtures built the
// way another program would build them, and contacts to add.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "vx/qso_store.h"

namespace store_test {

namespace fs = std::filesystem;
using vx::QsoRow;


// A fresh folder per test, removed afterwards.
class StoreTest : public ::testing::Test {
protected:
    // Named from the test name and the process id, so separate runs and tests never share a
    // folder.
    fs::path dir;
    void SetUp() override {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("zr-store-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // Clears what an earlier run of the same test may have left before creating the folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The default is the store file name most tests use.
    std::string path(const char* name = "qso_log.sqlite3") const { return (dir / name).string(); }

    // A failed open fails the test and gives an empty Db, so the caller's ASSERT_TRUE on the
    // result stops the test.
    vx::Db open(const std::string& p) {
        auto db = vx::open_log(p);
        EXPECT_TRUE(db) << db.error();
        return db ? std::move(*db) : vx::Db();
    }
};

// Runs one or more statements and shows SQLite's message with the failing text. As an ASSERT
// inside a void helper, it returns from this helper only, not from the calling test.
inline void sql(sqlite3* db, const std::string& text) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
    ASSERT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in: " << text;
}

// A plain connection for building fixtures the way another program would.
inline vx::Db raw(const std::string& p) {
    // Opens the file without open_log, so no columns or indexes are added.
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    return vx::Db(db);
}

// Returns the qso_log column names in table order, which the migration tests compare as whole
// lists.
inline std::vector<std::string> columns(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('qso_log')", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// Grid and both reports are fixed. Only the fields the tests vary are parameters.
inline QsoRow row(std::string call, std::string band, std::int64_t time_ms, std::string mode = "CW",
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

// add_if_new gives an error, an empty result for a duplicate, or the new id. Anything but a new id
// fails the test and returns 0.
inline std::int64_t add(sqlite3* db, const QsoRow& r) {
    auto id = vx::add_if_new(db, r);
    EXPECT_TRUE(id && *id) << (id ? "duplicate" : id.error());
    return id && *id ? **id : 0;
}

inline std::vector<std::int64_t> ids(const std::vector<QsoRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// The full column order of a newly created store.
inline const std::vector<std::string> kAllColumns = {"id",       "call",     "grid",  "band",    "mode",    "freq_hz",
                                              "time_ms",  "rst_sent", "rst_rcvd", "state", "power", "comment",
                                              "my_call",  "my_grid",  "name",  "qth"};

// The first columns of an older table, left without the closing parenthesis so tests can append
// columns and close it.
inline const char* kOldTable =
    "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, "
    "band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
    "rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL";

}  // namespace store_test
