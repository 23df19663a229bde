#include <gtest/gtest.h>

#include <algorithm>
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

// ---- adding, duplicates, clearing ----

TEST_F(StoreTest, AddIfNewRefusesSameCallBandAndTimeOnly) {
    auto db = open(path());
    add(db.get(), row("K1ABC", "20m", 1000));
    const std::string nul_call("K1\0AB", 5);
    add(db.get(), row(nul_call, "20m", 1000));
    // Another program's file may hold a call that is no text.
    add(db.get(), row("W1BLOB", "20m", 1000));
    sql(db.get(), "UPDATE qso_log SET call = CAST(call AS BLOB) WHERE call = 'W1BLOB'");
    struct Case {
        QsoRow r;
        bool added;
    };
    const Case cases[] = {
        {row("K1ABC", "20m", 1000, "SSB", 14'200'000), false},  // other mode and frequency: still a duplicate
        {row("k1abc", "20m", 1000), true},                      // letter case counts
        {row("K1ABC", "40m", 1000), true},
        {row("K1ABC", "20m", 1001), true},
        {row("K1ABC ", "20m", 1000), true},                     // no trimming
        {row(nul_call, "20m", 1000), false},                    // bytes after a NUL count
        {row(std::string("K1\0XY", 5), "20m", 1000), true},
        {row("W1BLOB", "20m", 1000), true},                     // a blob equals no text
    };
    for (const auto& c : cases) {
        auto id = vx::add_if_new(db.get(), c.r);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->has_value(), c.added) << c.r.call << " " << c.r.band << " " << c.r.time_ms;
    }
    EXPECT_EQ(vx::list_page(db.get(), "", 100, 0, "", true)->total, 9);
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
    auto lower_call = r;
    lower_call.call = "w1aw";
    const Step steps[] = {
        {r, 0, true},            // nth below 1 counts as 1: nothing matches yet
        {r, -5, false},          // one match, bound 1
        {r, 1, false},
        {r, 2, true},            // the file holds it twice
        {r, 2, false},           // loading the same file again adds nothing
        {other_mode, 1, true},   // the mode is part of this key
        {lower_call, 1, true},   // letter case counts
        {lower_call, 1, false},
    };
    for (const auto& s : steps) {
        auto id = vx::add_nth(db.get(), s.r, s.nth);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->has_value(), s.added) << s.r.call << " nth " << s.nth << " mode " << s.r.mode;
    }
    // add_if_new would refuse the other mode.
    EXPECT_FALSE(vx::add_if_new(db.get(), row("W1AW", "20m", 5000, "RTTY"))->has_value());
}

TEST_F(StoreTest, AddNthTakesAFamilyOfAdifAndItsSubmodesForOneMode) {
    // Older imports stored an FT4 contact as "MFSK"; the same file loaded again
    // brings it as FT4 and must add nothing.
    struct Case {
        const char* stored;
        const char* mode;
        std::int64_t nth;
        bool added;
    };
    const Case cases[] = {
        {"MFSK", "FT4", 1, false},
        {"MFSK", "JS8", 1, false},
        {"MFSK", "Q65", 1, false},
        {"MFSK", "FST4", 1, false},
        {"PSK", "PSK31", 1, false},
        {"PSK", "PSK63", 1, false},
        {"PSK", "QPSK31", 1, false},
        {"FT4", "MFSK", 1, false},   // the reverse
        {"PSK31", "PSK", 1, false},
        {"MFSK", "FT4", 2, true},    // the file holds it twice
        {"FT4", "JS8", 1, true},     // two submodes of one family are two modes
        {"MFSK", "PSK31", 1, true},  // another family
        {"PSK", "FT4", 1, true},
        {"MFSK", "FT8", 1, true},    // FT8 is a mode of its own
        {"SSB", "USB", 1, true},     // only those two families
        {"mfsk", "FT4", 1, true},    // letter case counts
        {"CW", "", 1, true},         // no family is not a family
    };
    for (const auto& c : cases) {
        auto db = open(path());
        add(db.get(), row("K1ABC", "20m", 1000, c.stored));
        auto id = vx::add_nth(db.get(), row("K1ABC", "20m", 1000, c.mode), c.nth);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->has_value(), c.added) << c.stored << " then " << c.mode << " nth " << c.nth;
        // An import goes through the batch, under the same rule.
        auto again = vx::add_batch(db.get(), std::vector<vx::BatchItem>{{row("K1ABC", "20m", 1000, c.mode), c.nth}});
        ASSERT_EQ(again.ids.size(), 1u);
        EXPECT_FALSE(again.ids[0].has_value()) << c.stored << " then " << c.mode << " again";
        db.reset();
        fs::remove(path());
    }
    // A mode that is no text matches nothing, as "=" would have it.
    auto db = open(path());
    add(db.get(), row("K1ABC", "20m", 1000, "MFSK"));
    sql(db.get(), "UPDATE qso_log SET mode = CAST('MFSK' AS BLOB)");
    EXPECT_TRUE(vx::add_nth(db.get(), row("K1ABC", "20m", 1000, "MFSK"), 1)->has_value());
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


// ---- what the duplicate test reads ----

namespace {

// The steps of SQLite's machine that each run of a statement on `db` took,
// read as the run ends; the worst run and its statement are kept.
class StepWatch {
public:
    explicit StepWatch(sqlite3* db) : db_(db) { sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &StepWatch::ended, this); }
    ~StepWatch() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    int worst = 0;
    std::string worst_sql;

private:
    sqlite3* db_;
    static int ended(unsigned, void* self, void* stmt, void*) {
        auto* w = static_cast<StepWatch*>(self);
        auto* st = static_cast<sqlite3_stmt*>(stmt);
        int steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
        if (steps > w->worst) {
            w->worst = steps;
            w->worst_sql = sqlite3_sql(st);
        }
        return 0;
    }
};

}  // namespace

TEST_F(StoreTest, DuplicateTestSeeksByCallAndTimeNotThroughEveryRowOfEither) {
    // A file made by another program, as it makes them: 1,000 contacts at
    // one time (a paper log typed in without times) and 1,000 with one
    // station at other times, one of them at that time too.
    constexpr int kCrowd = 1000;
    constexpr std::int64_t kTime = 1'700'000'000'000;
    auto p = path();
    {
        auto r = raw(p);
        sql(r.get(), std::string(kOldTable) + ")");
        sql(r.get(), "CREATE INDEX idx_qso_log_call ON qso_log(call)");
        sql(r.get(), "CREATE INDEX idx_qso_log_time ON qso_log(time_ms)");
        const std::string fill = "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(kCrowd - 1) + ") ";
        sql(r.get(), fill + "SELECT 'T' || i, '', '20m', 'CW', 14020000, " + std::to_string(kTime) +
                         ", '599', '599' FROM n");
        sql(r.get(), fill + "SELECT 'W1AW', '', '20m', 'FT8', 14074000, " + std::to_string(kTime) +
                         " + i * 60000, '-10', '-10' FROM n");
    }
    auto src = path("other.sqlite3");
    {
        auto other = open(src);
        add(other.get(), row("W1AW", "20m", kTime, "FT8"));
        add(other.get(), row("K1NEW", "20m", kTime));
    }
    auto db = open(p);
    auto at = [&](const char* call, std::int64_t t, const char* mode) { return row(call, "20m", t, mode); };
    auto one = [](const std::expected<std::optional<std::int64_t>, std::string>& id) -> std::int64_t {
        EXPECT_TRUE(id) << id.error();
        return id && id->has_value();
    };
    struct Case {
        const char* what;
        std::function<std::int64_t()> add;  // answers how many contacts it added
        std::int64_t added;
    };
    const Case cases[] = {
        {"add_if_new, the station at the crowd's time",
         [&] { return one(vx::add_if_new(db.get(), at("W1AW", kTime, "FT8"))); }, 0},
        {"add_if_new, a new call", [&] { return one(vx::add_if_new(db.get(), at("K1ABC", kTime, "CW"))); }, 1},
        {"add_nth, the station", [&] { return one(vx::add_nth(db.get(), at("W1AW", kTime + 60000, "FT8"), 1)); }, 0},
        {"add_nth, the station twice", [&] { return one(vx::add_nth(db.get(), at("W1AW", kTime, "FT8"), 2)); }, 1},
        {"add_nth, one of the crowd", [&] { return one(vx::add_nth(db.get(), at("T7", kTime, "CW"), 1)); }, 0},
        {"a batch",
         [&] {
             const std::vector<vx::BatchItem> items = {{at("T8", kTime, "CW"), 1},
                                                       {at("W1AW", kTime - 1, "FT8"), 1},
                                                       {at("T9", kTime, "SSB"), std::nullopt}};
             auto done = vx::add_batch(db.get(), items);
             EXPECT_FALSE(done.error) << *done.error;
             return std::int64_t(std::ranges::count_if(done.ids, [](const auto& id) { return id.has_value(); }));
         },
         1},
        {"a merge",
         [&] {
             auto n = vx::import_log(db.get(), src);
             EXPECT_TRUE(n) << n.error();
             return n ? std::int64_t(*n) : -1;
         },
         1},
    };
    for (const auto& c : cases) {
        StepWatch watch(db.get());
        EXPECT_EQ(c.add(), c.added) << c.what;
        // Walking 1,000 rows takes several thousand steps; a seek a few dozen.
        EXPECT_LT(watch.worst, 200) << c.what << ": " << watch.worst_sql;
    }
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
    EXPECT_TRUE(got.committed);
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
    EXPECT_FALSE(got.committed);
    EXPECT_EQ(vx::list_page(other->get(), "", 10, 0, "time", false)->total, 2);

    // A store another program holds locked: nothing starts.
    sqlite3_busy_timeout(db.get(), 50);
    sql(other->get(), "BEGIN IMMEDIATE");
    got = vx::add_batch(db.get(), items);
    EXPECT_TRUE(got.ids.empty());
    EXPECT_EQ(got.error, "database is locked");
    EXPECT_FALSE(got.committed);
    sql(other->get(), "ROLLBACK");
    EXPECT_EQ(vx::list_page(db.get(), "", 10, 0, "time", false)->total, 2);
}

