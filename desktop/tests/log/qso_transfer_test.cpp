#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "log/qso_transfer.h"
#include "log_test_support.h"
#include "vx/files.h"
#include "vx/qso_store.h"

using namespace zr;
using namespace zr::log_test;

TEST(QsoCommands, BatchAnswersEveryRecordAsAddingItAloneWould) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const std::string a = qso("K1ABC", "20m", 1000), b = qso("W1AW", "40m", 2000);
    auto items = [](std::vector<std::string> recs) {
        std::string out = R"({"items":[)";
        for (std::size_t i = 0; i < recs.size(); ++i) out += (i ? "," : "") + recs[i];
        return out + "]}";
    };
    // Occurrence counts as an import sends them, and one record without.
    auto got = ok(call(app, "qso_add_batch",
                       items({R"({"qso":)" + a + R"(,"nth":1})", R"({"qso":)" + a + R"(,"nth":2})",
                              R"({"qso":)" + a + R"(,"nth":2})", R"({"qso":)" + b + "}", R"({"qso":)" + b + "}"})));
    EXPECT_EQ(got.dump(), R"({"ids":[1,2,null,3,null],"error":null})");

    // A record that cannot be read fails with the words qso_add has for it;
    // the records before it are stored, none after it.
    const std::string bad = R"({"qso":{"id":0}})";
    const std::string alone = err(call(app, "qso_add", bad));
    got = ok(call(app, "qso_add_batch",
                  items({R"({"qso":)" + qso("G4ABC", "20m", 5000) + "}", bad,
                         R"({"qso":)" + qso("F5XYZ", "20m", 6000) + "}"})));
    EXPECT_EQ(got["ids"].dump(), "[4]");
    EXPECT_EQ(got["error"], alone);
    EXPECT_EQ(alone, "invalid args `qso` for command `qso_add`: missing field `call`");
    got = ok(call(app, "qso_add_batch", items({R"({"qso":)" + qso("X", "20m", 1, 1) + R"(,"nth":1.0})"})));
    EXPECT_EQ(got["error"], "invalid args `nth` for command `qso_add`: invalid type: floating point `1.0`, expected i64");
    EXPECT_EQ(calls_of(ok(call(app, "qso_list", kListAll))["rows"]),
              (std::vector<std::string>{"G4ABC", "W1AW", "K1ABC", "K1ABC"}));
    EXPECT_EQ(err(call(app, "qso_add_batch", R"({"items":{}})")),
              "invalid args `items` for command `qso_add_batch`: invalid type: map, expected a sequence");
}

// The items of a batch of an import that stored `stored` contacts before it.
std::string import_batch(std::int64_t stored, const std::vector<std::string>& recs) {
    std::string out = R"({"items":[)";
    for (std::size_t i = 0; i < recs.size(); ++i) out += (i ? "," : "") + (R"({"qso":)" + recs[i] + R"(,"nth":1})");
    return out + "],\"import_stored\":" + std::to_string(stored) + "}";
}

// The import's mark in the store `file`, read by a connection of its own:
// its count, or "none" without the mark's table.
std::string store_mark(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string out = "unreadable";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT stored FROM zor_import_mark WHERE id = 1", -1, &st, nullptr) != SQLITE_OK)
            out = "none";
        else if (sqlite3_step(st) == SQLITE_ROW)
            out = std::to_string(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The import's mark in the default store.
std::string store_mark(const test::ScopedXdg& xdg) { return store_mark(xdg.data() / kStoreFileName); }

TEST(QsoCommands, AnImportCutShortIsToldOnceAtTheNextRunWithWhatItStored) {
    test::ScopedXdg xdg;
    {
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
        ok(call(app, "qso_add_batch", import_batch(0, {qso("K1ABC", "20m", 1000), qso("W1AW", "20m", 2000)})));
        // A contact the store holds already is not counted.
        ok(call(app, "qso_add_batch", import_batch(2, {qso("K1ABC", "20m", 1000), qso("G4XYZ", "20m", 3000)})));
        EXPECT_EQ(store_mark(xdg), "3");
        // This run's own import is no interrupted one.
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
    }
    {
        // The run ended without the import's end: the next one tells, once.
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(3));
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
        EXPECT_EQ(store_mark(xdg), "none");
        // An import that ends leaves nothing to tell; a batch without the count leaves no mark.
        ok(call(app, "qso_add_batch", import_batch(0, {qso("F5AB", "20m", 4000)})));
        EXPECT_EQ(store_mark(xdg), "1");
        EXPECT_EQ(ok(call(app, "qso_import_end", "{}")), Json(nullptr));
        ok(call(app, "qso_add_batch", R"({"items":[{"qso":)" + qso("F5CD", "20m", 5000) + "}]}"));
        EXPECT_EQ(store_mark(xdg), "none");
    }
    // The mark an earlier version kept beside the store is still told once.
    // One that cannot be read is told as cut short with nothing stored; a
    // link, pipe, device or folder in its place is never followed, waited on
    // or read without end, but renamed aside as it is.
    const fs::path mark = xdg.data() / "import-in-progress";
    write_bytes(xdg.root() / "five", "5\n");
    struct Case {
        const char* what;
        std::function<void()> make;
        Json told;
        fs::file_type aside;  // none: removed once read
    };
    const Case cases[] = {
        {"a count", [&] { write_bytes(mark, "7\n"); }, Json(7), fs::file_type::none},
        {"a garbled count", [&] { write_bytes(mark, "seven"); }, Json(0), fs::file_type::none},
        {"a file too long for a count", [&] { write_bytes(mark, std::string(100'000, '7')); }, Json(0),
         fs::file_type::regular},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }, Json(0), fs::file_type::fifo},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", mark); }, Json(0),
         fs::file_type::symlink},
        {"a link to a count", [&] { fs::create_symlink(xdg.root() / "five", mark); }, Json(0), fs::file_type::symlink},
        {"a folder", [&] { fs::create_directory(mark); }, Json(0), fs::file_type::directory},
    };
    for (const auto& c : cases) {
        c.make();
        {
            HeadlessApp app;
            auto told = call(app, "qso_import_cut_short", "{}", std::chrono::seconds(20));
            ASSERT_TRUE(told.answered) << c.what;
            EXPECT_EQ(ok(told), c.told) << c.what;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(mark))) << c.what;
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(xdg.data()))
            if (vx::is_aside_name(e.path().filename().string(), "unreadable")) kept.push_back(e.path());
        if (c.aside == fs::file_type::none) {
            EXPECT_TRUE(kept.empty()) << c.what;
        } else {
            ASSERT_EQ(kept.size(), 1u) << c.what;
            EXPECT_EQ(fs::symlink_status(kept[0]).type(), c.aside) << c.what;
            fs::remove_all(kept[0]);
        }
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr)) << c.what;
    }
    EXPECT_EQ(slurp(xdg.root() / "five"), "5\n");
}

TEST(QsoCommands, AnImportThatFillsTheDiskKeepsItsMarkWithTheRowsItCounts) {
    test::ScopedXdg xdg;
    auto batch_of = [](int from, int n) {
        std::vector<std::string> recs;
        for (int i = from; i < from + n; ++i) {
            Json q = Json::parse(qso("K" + std::to_string(i), "20m", 1000 + i));
            q["comment"] = std::string(400, 'c');
            recs.push_back(q.dump());
        }
        return recs;
    };
    {
        HeadlessApp app;
        auto first = ok(call(app, "qso_add_batch", import_batch(0, batch_of(0, 100))));
        EXPECT_EQ(first["error"], nullptr);
        // The store may grow no further: the next batch finds the disk full.
        {
            auto conn = app.qso_db().conn.lock();
            ASSERT_TRUE(conn);
            sqlite3* db = (**conn).get();
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &st, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            const std::string pages = std::to_string(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
            ASSERT_EQ(sqlite3_exec(db, ("PRAGMA max_page_count = " + pages).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        auto second = ok(call(app, "qso_add_batch", import_batch(100, batch_of(100, 100))));
        EXPECT_EQ(second["error"], "database or disk is full");
        EXPECT_EQ(second["ids"], Json::array());
        // The mark counts what the store holds: the first batch, none of the second.
        EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 100);
        EXPECT_EQ(store_mark(xdg), "100");
    }
    // Ended there: the next run tells what stayed.
    HeadlessApp app;
    EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(100));
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 100);
}

// Runs a merge to its end as the page does; answers the contacts it added,
// or the failing step's error.
std::expected<std::int64_t, std::string> merge(HeadlessApp& app, const Json& path,
                                               const std::function<void(int step)>& between = {}) {
    auto opened = call(app, "qso_merge_open", Json{{"path", path}}.dump());
    if (!opened.answer) return std::unexpected(opened.answer.error());
    const Json id = (*opened.answer)["merge"];
    std::int64_t added = 0;
    for (int step = 1;; ++step) {
        auto r = call(app, "qso_merge_batch", Json{{"merge", id}}.dump());
        if (!r.answer) return std::unexpected(r.answer.error());
        added += (*r.answer)["added"].get<std::int64_t>();
        EXPECT_EQ((*r.answer)["total"], (*opened.answer)["total"]);
        if ((*r.answer)["merged"] == (*r.answer)["total"]) break;
        if (between) between(step);
    }
    return added;
}

TEST(QsoCommands, ImportDashboardMergesTheSiblingsLog) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    EXPECT_TRUE(ok(call(app, "find_dashboard_log")).is_null());
    EXPECT_EQ(err(call(app, "qso_merge_open", R"({"path":null})")), "Morvane Dashboard's log was not found on this PC");
    EXPECT_FALSE(fs::exists(xdg.data() / "qso_log.sqlite3"));  // no store was opened

    auto dash = xdg.root() / "data" / "com.qx7zzz.morvanedashboard" / "qso_log.sqlite3";
    fs::create_directories(dash.parent_path());
    sqlite3_cli(dash, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, grid, band, mode, freq_hz, time_ms, "
                      "rst_sent, rst_rcvd, comment);"
                      "INSERT INTO qso_log VALUES (1,'K1ABC','FN31','20m','CW',14020000,1000,'599','599','hi'),"
                      "(2,'K1ABC','FN31','20m','SSB',14200000,1000,'59','59',NULL),"
                      "(3,'W1AW','','40m','CW',7020000,2000,'599',NULL,NULL)");
    EXPECT_EQ(ok(call(app, "find_dashboard_log")), dash.string());
    EXPECT_EQ(ok(call(app, "qso_merge_open")), (Json{{"merge", 1}, {"total", 2}}));
    EXPECT_EQ(ok(call(app, "qso_merge_batch", R"({"merge":1})")), (Json{{"added", 1}, {"merged", 2}, {"total", 2}}));
    // The merge ended with its last rows.
    EXPECT_EQ(err(call(app, "qso_merge_batch", R"({"merge":1})")), "that merge has ended");
    EXPECT_EQ(merge(app, dash.string()), 0);
    auto missing = (xdg.root() / "nope.db").string();
    EXPECT_EQ(err(call(app, "qso_merge_open", Json{{"path", missing}}.dump())),
              missing + ": unable to open database file: " + missing);

    // The whole merge as one command adds what the steps add.
    ok(call(app, "qso_clear"));
    EXPECT_EQ(ok(call(app, "qso_import_dashboard")), 1);
    EXPECT_EQ(ok(call(app, "qso_import_dashboard", Json{{"path", dash.string()}}.dump())), 0);
    EXPECT_EQ(err(call(app, "qso_import_dashboard", Json{{"path", missing}}.dump())),
              missing + ": unable to open database file: " + missing);
}

TEST(QsoCommands, AMergeInStepsAddsWhatOneTransactionWouldAndLetsOtherWritesIn) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // 4,500 rows of 3,000 contacts: keys 1 to 1,500 twice (the copies next to
    // each other, one pair across the end of the first step), in 3 steps.
    const auto src = xdg.root() / "other.sqlite3";
    sqlite3_cli(src, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, grid, band, mode, freq_hz, time_ms, "
                     "rst_sent, rst_rcvd);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
                     "INSERT INTO qso_log SELECT i, 'K' || (i % 3000), '', '20m', 'CW', 14020000, (i % 3000) * 1000, "
                     "'599', '599' FROM n");
    ASSERT_EQ(kMergeBatch, 2000u);
    // A contact logged between two steps, one the merge reaches later: it is not doubled.
    auto added = merge(app, src.string(), [&](int step) {
        if (step == 1) ok(call(app, "qso_add", R"({"qso":)" + qso("K2500", "20m", 2'500'000, 14'020'000, "CW") + "}"));
    });
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 2999);
    EXPECT_EQ(ok(call(app, "qso_list", R"({"search":"","limit":1,"offset":0})"))["total"], 3000);
    EXPECT_EQ(merge(app, src.string()), 0);

    // A step that fails keeps the steps before it and ends the merge; a merge
    // over the same file again adds the rest, none twice.
    ok(call(app, "qso_clear"));
    sqlite3_cli(xdg.data() / "qso_log.sqlite3",
                "CREATE TRIGGER boom BEFORE INSERT ON qso_log WHEN NEW.call = 'K2800' BEGIN SELECT RAISE(ABORT, "
                "'disk on fire'); END");
    auto opened = ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()));
    const std::string id = Json{{"merge", opened["merge"]}}.dump();
    EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 1001);
    EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 1499);
    EXPECT_EQ(err(call(app, "qso_merge_batch", id)), "disk on fire");
    EXPECT_EQ(err(call(app, "qso_merge_batch", id)), "that merge has ended");
    EXPECT_EQ(ok(call(app, "qso_list", R"({"search":"","limit":1,"offset":0})"))["total"], 2500);
    sqlite3_cli(xdg.data() / "qso_log.sqlite3", "DROP TRIGGER boom");
    EXPECT_EQ(merge(app, src.string()), 500);
    EXPECT_EQ(ok(call(app, "qso_list", R"({"search":"","limit":1,"offset":0})"))["total"], 3000);
}

// Another program's store at `file` of `n` contacts, calls `prefix` and a
// number, one a second from 1 s on, oldest first.
void source_store(const fs::path& file, int n, const std::string& prefix = "K") {
    sqlite3_cli(file, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, grid, band, mode, freq_hz, time_ms, "
                      "rst_sent, rst_rcvd);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(n) + ") INSERT INTO qso_log SELECT i, '" + prefix +
                          "' || i, '', '20m', 'CW', 14020000, i * 1000, '599', '599' FROM n");
}

std::int64_t contacts_in(const fs::path& file) {
    auto db = vx::open_read_only(file.string());
    EXPECT_TRUE(db) << db.error();
    auto page = db ? vx::list_page(db->get(), "", 1, 0, "time", true) : std::unexpected(std::string("not open"));
    return page ? page->total : -1;
}

TEST(QsoCommands, AMergeEndsWhenAnotherLogIsOpenedAndSaysWhatWentIntoTheFirst) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const auto src = xdg.root() / "other.sqlite3";
    source_store(src, 4500);
    const auto first = xdg.data() / kStoreFileName, second = xdg.root() / "second.sqlite3";
    ok(call(app, "qso_use_path", R"({"path":""})"));
    const std::string id = Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
    EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 2000);
    EXPECT_EQ(store_mark(first), "2000");
    // The log is switched, as saving another log file in the settings does.
    ok(call(app, "qso_use_path", Json{{"path", second.string()}}.dump()));
    EXPECT_EQ(err(call(app, "qso_merge_batch", id)),
              "the merge stopped because another log was opened: 2000 contacts went into " + first.string() +
                  " and none into the log now open");
    EXPECT_EQ(err(call(app, "qso_merge_batch", id)), "that merge has ended");
    // One file in one log, and no mark in either: the merge was told as ended.
    EXPECT_EQ(contacts_in(first), 2000);
    EXPECT_EQ(contacts_in(second), 0);
    EXPECT_EQ(store_mark(first), "none");
    EXPECT_EQ(store_mark(second), "none");
    // A merge opened before the switch and not yet begun writes into the log its first step finds.
    const std::string next = Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
    ok(call(app, "qso_use_path", R"({"path":""})"));
    EXPECT_EQ(ok(call(app, "qso_merge_batch", next))["added"], 0);
    EXPECT_EQ(ok(call(app, "qso_merge_batch", next))["added"], 2000);
    EXPECT_EQ(ok(call(app, "qso_merge_batch", next))["added"], 500);
    EXPECT_EQ(contacts_in(first), 4500);
    EXPECT_EQ(contacts_in(second), 0);
}

TEST(QsoCommands, AMergeCutShortIsToldAtTheNextRunAndOneThatEndsLeavesNoMark) {
    test::ScopedXdg xdg;
    const auto src = xdg.root() / "other.sqlite3";
    source_store(src, 4500);
    {
        HeadlessApp app;
        // One contact of the first step is in the log already: the mark counts what the merge stored.
        ok(call(app, "qso_add", R"({"qso":)" + qso("K7", "20m", 7000, 14'020'000, "CW") + "}"));
        const std::string id = Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
        EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 1999);
        EXPECT_EQ(store_mark(xdg), "1999");
        EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 2000);
        EXPECT_EQ(store_mark(xdg), "3999");
        // This run's own merge is no interrupted one.
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
        // The run ends before the merge's last step.
    }
    {
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(3999));
        EXPECT_EQ(store_mark(xdg), "none");
    }
    // A merge that ends, done or with a failed step, leaves no mark.
    struct Case {
        const char* what;
        const char* prepare;  // SQL run on the log before the merge
        std::string end;      // the answer of the step that ends it
        std::vector<std::string> marks;  // the mark after each step but that one
    };
    auto failing = [](const char* call) {
        return "CREATE TRIGGER boom BEFORE INSERT ON qso_log WHEN NEW.call = '" + std::string(call) +
               "' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END";
    };
    const std::string in_second = failing("M3000"), in_last = failing("M4200");
    const Case cases[] = {
        {"done", "", "merged", {"2000", "4000"}},
        {"a failed step", in_second.c_str(), "disk on fire", {"2000"}},
        {"a failed last step", in_last.c_str(), "disk on fire", {"2000", "4000"}},
    };
    for (const auto& c : cases) {
        {
            HeadlessApp app;
            ok(call(app, "qso_clear"));
            if (*c.prepare) sqlite3_cli(xdg.data() / kStoreFileName, c.prepare);
            const auto other = xdg.root() / (std::string(c.what) + ".sqlite3");
            source_store(other, 4500, "M");
            std::vector<std::string> marks;
            auto done = merge(app, other.string(), [&](int) { marks.push_back(store_mark(xdg)); });
            EXPECT_EQ(done ? "merged" : done.error(), c.end) << c.what;
            EXPECT_EQ(marks, c.marks) << c.what;
            EXPECT_EQ(store_mark(xdg), "none") << c.what;
            sqlite3_cli(xdg.data() / kStoreFileName, "DROP TRIGGER IF EXISTS boom");
        }
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr)) << c.what;
    }
}

TEST(QsoCommands, AMergeGoesOnWhenItsOwnLogIsOpenedAgainAndOneCutShortThereIsToldOnceAtTheNextRun) {
    test::ScopedXdg xdg;
    const auto src = xdg.root() / "other.sqlite3";
    source_store(src, 6000);
    const std::string again = R"({"path":""})";
    {
        HeadlessApp app;
        ok(call(app, "qso_use_path", again));
        // The log in use opened again in the middle of a merge is no switch:
        // the merge goes on into it and ends there, leaving no mark.
        const std::string id = Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
        EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 2000);
        ok(call(app, "qso_use_path", again));
        EXPECT_EQ(store_mark(xdg), "2000");
        EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 2000);
        EXPECT_EQ(ok(call(app, "qso_merge_batch", id))["added"], 2000);
        EXPECT_EQ(store_mark(xdg), "none");
        EXPECT_EQ(contacts_in(xdg.data() / kStoreFileName), 6000);

        // A page that reloads in the middle of a merge leaves it behind and
        // opens the same log again at its start: the mark of the merge stays,
        // and this run, which wrote it, does not tell it.
        ok(call(app, "qso_clear"));
        const std::string cut = Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
        EXPECT_EQ(ok(call(app, "qso_merge_batch", cut))["added"], 2000);
        EXPECT_EQ(ok(call(app, "qso_merge_batch", cut))["added"], 2000);
        ok(call(app, "qso_use_path", again));
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
        EXPECT_EQ(store_mark(xdg), "4000");
    }
    HeadlessApp app;
    EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(4000));
    EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr));
    EXPECT_EQ(store_mark(xdg), "none");
}

// Another program's write transaction on the store at `file`, held until
// release() or the end of the scope, as the sibling decoder holds a shared
// log's write lock.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~WriteLock() { release(); }
    void release() {
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    sqlite3* db_ = nullptr;
};

TEST(QsoCommands, AnImportEndedWhileAnotherProgramHoldsTheLogIsToldOnceAndItsMarkGoesWhenTheLockIsFree) {
    test::ScopedXdg xdg;
    const auto src = xdg.root() / "other.sqlite3";
    source_store(src, 6000);
    const auto log = xdg.data() / kStoreFileName;
    // Each case runs an import up to where the page tells what it stored,
    // with the log's write lock taken by another program before the step that
    // ends it; answers the error of that step.
    struct Case {
        const char* what;
        std::function<std::string(HeadlessApp&, std::optional<WriteLock>&)> stop;
        const char* told;  // the import's mark, the count the page tells
    };
    const Case cases[] = {
        {"a merge step",
         [&](HeadlessApp& app, std::optional<WriteLock>& lock) {
             const std::string id =
                 Json{{"merge", ok(call(app, "qso_merge_open", Json{{"path", src.string()}}.dump()))["merge"]}}.dump();
             ok(call(app, "qso_merge_batch", id));
             ok(call(app, "qso_merge_batch", id));
             lock.emplace(log);
             return err(call(app, "qso_merge_batch", id));
         },
         "4000"},
        {"a batch of an ADIF import, and the import's end",
         [&](HeadlessApp& app, std::optional<WriteLock>& lock) {
             ok(call(app, "qso_add_batch", import_batch(0, {qso("K1ABC", "20m", 1000), qso("W1AW", "20m", 2000)})));
             lock.emplace(log);
             auto batch = ok(call(app, "qso_add_batch", import_batch(2, {qso("G4XYZ", "20m", 3000)})));
             EXPECT_EQ(batch["error"], "database is locked");
             return err(call(app, "qso_import_end", "{}"));
         },
         "2"},
    };
    for (const auto& c : cases) {
        fs::remove(log);
        {
            HeadlessApp app;
            std::optional<WriteLock> lock;
            EXPECT_EQ(c.stop(app, lock), "database is locked") << c.what;
            EXPECT_EQ(store_mark(log), c.told) << c.what;
            // The page told the count; this run does not tell it again.
            EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr)) << c.what;
            // The log is read while the lock is held, and the mark waits for it.
            ok(call(app, "qso_list", kListAll));
            EXPECT_EQ(store_mark(log), c.told) << c.what;
            lock.reset();
            // The next command on the log finds the lock free and takes the mark away.
            ok(call(app, "qso_log_stamp"));
            EXPECT_EQ(store_mark(log), "none") << c.what;
        }
        HeadlessApp app;
        EXPECT_EQ(ok(call(app, "qso_import_cut_short", "{}")), Json(nullptr)) << c.what;
    }
}

TEST(QsoCommands, ExportAdifWritesTheStoresTextIntoTheExportFile) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 4000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("UA3ABC", "40m", 2000) + "}"));
    // A value that is not UTF-8, as another program may have stored it.
    sqlite3_cli(xdg.data() / "qso_log.sqlite3",
                "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, name) "
                "VALUES ('K1BAD', '', '20m', 'CW', 1, 3000, '', '', CAST(X'4142FF0A' AS TEXT), "
                "CAST(X'EDA0805A' AS TEXT))");
    const fs::path file = xdg.data() / "contests" / "zor-ze-riruru-2026-03-04.adi";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << std::string(100000, 'x'); }  // an older, longer export: replaced whole
    const auto path = ok(call(app, "qso_export_adif", R"({"name":"zor-ze-riruru-2026-03-04.adi"})"));
    EXPECT_EQ(path, file.string());
    // The bytes the page wrote through write_text_file from qso_adif's answer.
    const auto text = ok(call(app, "qso_adif")).get<std::string>();
    EXPECT_EQ(slurp(file), text);
    // Each bad sequence written as U+FFFD, and counted as written.
    EXPECT_NE(text.find("<NAME:4>\uFFFD\uFFFD\uFFFDZ <COMMENT:4>AB\uFFFD\n <EOR>"), std::string::npos) << text;
    EXPECT_LT(text.find("UA3ABC"), text.find("K1BAD"));
    for (const char* name : {"", "../x.adi", ".hidden.adi", "a/b.adi"})
        EXPECT_EQ(err(call(app, "qso_export_adif", Json{{"name", name}}.dump())), "invalid file name") << name;
    EXPECT_EQ(err(call(app, "qso_export_adif")),
              "invalid args `name` for command `qso_export_adif`: command qso_export_adif missing required key name");
}
