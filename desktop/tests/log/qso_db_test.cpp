#include "test_files.h"
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "log/log_files.h"
#include "log/qso_db.h"
#include "log/qso_db_state.h"
#include "log/qso_transfer.h"
#include "test_support.h"
#include "vx/files.h"

using namespace zr;
using zr::test::call;
namespace fs = std::filesystem;
extern char** environ;

namespace {

using zr_test::slurp;
using zr_test::sqlite3_cli;

std::string qso(const std::string& call, const std::string& band, std::int64_t time_ms, std::int64_t freq = 14'074'000,
                const std::string& mode = "FT8") {
    Json q = Json::object();
    q["id"] = 0;
    q["call"] = call;
    q["grid"] = "FN31";
    q["band"] = band;
    q["mode"] = mode;
    q["freq_hz"] = freq;
    q["time_ms"] = time_ms;
    q["rst_sent"] = "-10";
    q["rst_rcvd"] = "+03";
    q["comment"] = "";
    q["my_call"] = "DL0XX";
    q["my_grid"] = "JO40";
    return q.dump();
}

Json ok(const test::Called& c) {
    EXPECT_TRUE(c.known);
    EXPECT_TRUE(c.answered);
    EXPECT_TRUE(c.answer) << c.answer.error();
    return c.answer ? *c.answer : Json();
}

// The text a command wrote out as its answer.
std::string written(const test::Called& c) {
    ok(c);
    EXPECT_TRUE(c.written);
    return c.written.value_or("");
}

std::string err(const test::Called& c) {
    EXPECT_TRUE(c.answered);
    EXPECT_FALSE(c.answer) << c.answer->dump();
    return c.answer ? std::string() : c.answer.error();
}

std::vector<std::string> calls_of(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["call"].get<std::string>());
    return out;
}

const std::string kListAll = R"({"search":"","limit":100,"offset":0})";

// The answers of commands dispatched for another thread to run, in the order
// they came, and how many came on a thread other than the caller's.
struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got;
    int off_thread = 0;
    const std::thread::id caller = std::this_thread::get_id();

    Reply reply(std::function<std::string(const test::JsonAnswer&)> text) {
        return [this, text = std::move(text)](Answer a) {
            std::lock_guard lk(mu);
            got.push_back(text(test::answer_value(a)));
            off_thread += std::this_thread::get_id() != caller;
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::minutes(1), [&] { return got.size() >= n; });
    }
};

}  // namespace

TEST(QsoCommands, FirstUseOpensTheDefaultStoreAndListsNewestFirst) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto empty = ok(call(app, "qso_list", kListAll));
    EXPECT_EQ(empty.dump(), R"({"total":0,"rows":[]})");
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "qso_log.sqlite3"));

    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 2000, 14'074'000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("DL1XY", "40m", 3000, 7'074'000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("G4ABC", "80m", 1000, 3'573'000) + "}"));
    auto page = ok(call(app, "qso_list", kListAll));
    EXPECT_EQ(page["total"], 3);
    EXPECT_EQ(calls_of(page["rows"]), (std::vector<std::string>{"DL1XY", "K1ABC", "G4ABC"}));
    EXPECT_EQ(page["rows"][0].dump(),
              R"({"id":2,"call":"DL1XY","grid":"FN31","band":"40m","mode":"FT8","freq_hz":7074000,"time_ms":3000,)"
              R"("rst_sent":"-10","rst_rcvd":"+03","comment":"","my_call":"DL0XX","my_grid":"JO40","name":"","qth":""})");
    auto by_band = ok(call(app, "qso_list", R"({"search":"","limit":100,"offset":0,"sort":"band","desc":false})"));
    EXPECT_EQ(calls_of(by_band["rows"]), (std::vector<std::string>{"G4ABC", "DL1XY", "K1ABC"}));
    auto search = ok(call(app, "qso_list", R"({"search":" dl1 ","limit":100,"offset":0,"sort":null,"desc":null})"));
    EXPECT_EQ(calls_of(search["rows"]), std::vector<std::string>{"DL1XY"});

    EXPECT_EQ(err(call(app, "qso_list", R"({"search":"","limit":"5","offset":0})")),
              "invalid args `limit` for command `qso_list`: invalid type: string \"5\", expected i64");
}

TEST(QsoCommands, AddUpdateDeleteClearAndPrevious) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const std::string add = R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}";
    auto id = ok(call(app, "qso_add", add));
    ASSERT_TRUE(id.is_number_integer());
    EXPECT_TRUE(ok(call(app, "qso_add", add)).is_null());  // same call, band and start time
    // With nth, a contact is added as often as the imported file holds it.
    const std::string rec = qso("W1AW", "40m", 5000);
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":1})")).is_number_integer());
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":2})")).is_number_integer());
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":2})")).is_null());

    EXPECT_EQ(err(call(app, "qso_add", R"({"qso":{"id":0}})")),
              "invalid args `qso` for command `qso_add`: missing field `call`");
    EXPECT_EQ(err(call(app, "qso_add", R"({"qso":)" + qso("X", "20m", 1, 1) + R"(,"nth":1.0})")),
              "invalid args `nth` for command `qso_add`: invalid type: floating point `1.0`, expected i64");

    auto prev = ok(call(app, "qso_previous", R"({"call":" k1abc ","limit":12})"));
    ASSERT_EQ(prev.size(), 1u);
    EXPECT_EQ(prev[0]["id"], id);

    Json changed = Json::parse(qso("K1XYZ", "17m", 9000, 18'100'000, "CW"));
    changed["id"] = id;
    changed["my_call"] = "OTHER";
    changed["name"] = "Ann";
    EXPECT_EQ(ok(call(app, "qso_update", Json{{"qso", changed}}.dump())), true);
    auto row = ok(call(app, "qso_previous", R"({"call":"K1XYZ","limit":1})"))[0];
    EXPECT_EQ(row["band"], "17m");
    EXPECT_EQ(row["name"], "Ann");
    EXPECT_EQ(row["my_call"], "DL0XX");  // own call stays as logged
    changed["id"] = 12345;
    EXPECT_EQ(ok(call(app, "qso_update", Json{{"qso", changed}}.dump())), false);

    EXPECT_EQ(ok(call(app, "qso_delete", R"({"id":12345})")), false);
    EXPECT_EQ(ok(call(app, "qso_delete", Json{{"id", id}}.dump())), true);
    EXPECT_EQ(ok(call(app, "qso_clear")), 2);
    EXPECT_EQ(ok(call(app, "qso_clear", "{}")), 0);
}

TEST(QsoCommands, UpdateAndDeleteFindTheRowByIdAmongTwins) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Two copies of one contact (same call, band and start time), as an import adds them.
    const std::string rec = qso("K1ABC", "20m", 7000);
    auto a = ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":1})"));
    auto b = ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":2})"));
    ASSERT_TRUE(a.is_number_integer() && b.is_number_integer());
    ASSERT_NE(a, b);

    Json changed = Json::parse(rec);
    changed["id"] = a;
    changed["comment"] = "edited";
    changed["rst_rcvd"] = "-05";
    EXPECT_EQ(ok(call(app, "qso_update", Json{{"qso", changed}}.dump())), true);
    EXPECT_EQ(ok(call(app, "qso_delete", Json{{"id", b}}.dump())), true);

    auto rows = ok(call(app, "qso_list", R"({"search":"","limit":10,"offset":0})"))["rows"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], a);
    EXPECT_EQ(rows[0]["comment"], "edited");
    EXPECT_EQ(rows[0]["rst_rcvd"], "-05");
}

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

void write_bytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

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

// ---- reading a log file in pieces ----

TEST(LogFilePieces, AFileInPiecesTheSiblingsLogConvertedAndTheErrors) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    EXPECT_EQ(err(call(app, "log_file_piece", "{}")), "no log file is open for reading");
    auto adi = xdg.root() / "big.adi";
    std::string bytes;
    for (int i = 0; i < 3 * static_cast<int>(kLogPieceBytes) / 16 + 5; ++i) bytes += "<CALL:4>W\xff" "AW<EOR>";
    write_bytes(adi, bytes);
    ok(call(app, "log_file_open", Json{{"path", adi.string()}}.dump()));
    std::string got;
    std::vector<std::size_t> sizes;
    for (;;) {
        auto piece = written(call(app, "log_file_piece", "{}"));
        sizes.push_back(piece.size());
        if (piece.empty()) break;
        got += piece;
    }
    // The bytes as they are (the page decodes them), a piece at most kLogPieceBytes, then the end and no more.
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{kLogPieceBytes, kLogPieceBytes, kLogPieceBytes, bytes.size() - 3 * kLogPieceBytes, 0}));
    EXPECT_EQ(err(call(app, "log_file_piece", "{}")), "no log file is open for reading");

    // A sibling's log arrives as ADIF.
    const auto db = (xdg.root() / "other.sqlite").string();
    sqlite3_cli(db, "CREATE TABLE log (CALL, FREQ REAL); INSERT INTO log VALUES ('DL1ABC', 14.074)");
    ok(call(app, "log_file_open", Json{{"path", db}}.dump()));
    auto adif = written(call(app, "log_file_piece", "{}"));
    EXPECT_NE(adif.find("DL1ABC"), std::string::npos) << adif;
    EXPECT_EQ(written(call(app, "log_file_piece", "{}")), "");

    const auto missing = (xdg.root() / "none.adi").string();
    EXPECT_EQ(err(call(app, "log_file_open", Json{{"path", missing}}.dump())), missing + ": No such file or directory (os error 2)");
}

TEST(LogFiles, WhatIsNoLogFileIsRefusedAtOnceOnEveryRoadAndALinkToOneIsRead) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.root();
    ASSERT_EQ(::mkfifo((dir / "pipe.adi").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.sqlite3").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.adi");
    fs::create_symlink("/dev/urandom", dir / "random.db");
    fs::create_directory(dir / "folder.adi");
    fs::create_directory(dir / "folder.db");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "socket.adi").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        std::string path;
        const char* what;
    };
    const Case cases[] = {
        {(dir / "pipe.adi").string(), "a named pipe"},
        {(dir / "pipe.sqlite3").string(), "a named pipe"},
        {"/dev/zero", "a device"},
        {(dir / "zero.adi").string(), "a device"},
        {(dir / "random.db").string(), "a device"},
        {sock_path, "a socket"},
        {(dir / "folder.adi").string(), "a folder"},
        {(dir / "folder.db").string(), "a folder"},
    };
    // The roads Upload Log takes for a picked file: ADIF read in pieces, read
    // whole, or a store merged. Reading a folder answers as reading one
    // fails; the merge names it in its own words, as SQLite's ("disk I/O
    // error") would mislead.
    for (const char* command : {"log_file_open", "read_log_file", "qso_import_dashboard"}) {
        for (const auto& c : cases) {
            auto got = call(app, command, Json{{"path", c.path}}.dump(), std::chrono::seconds(20));
            ASSERT_TRUE(got.answered) << command << " " << c.path;
            const bool read_folder =
                std::string_view(c.what) == "a folder" && std::string_view(command) != "qso_import_dashboard";
            EXPECT_EQ(err(got), read_folder ? c.path + ": Is a directory (os error 21)"
                                            : c.path + " is not a log file: it is " + c.what)
                << command;
        }
    }
    ::close(sock);
    // The folder named as expanded.
    ::setenv("ZR_PICKED_DIR", dir.c_str(), 1);
    for (const char* command : {"log_file_open", "read_log_file"})
        EXPECT_EQ(err(call(app, command, R"({"path":"%ZR_PICKED_DIR%/folder.db"})")),
                  (dir / "folder.db").string() + ": Is a directory (os error 21)")
            << command;
    ::unsetenv("ZR_PICKED_DIR");
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);

    // A link to a plain file is the file.
    write_bytes(dir / "real.adi", "<CALL:4>W1AW<EOR>");
    fs::create_symlink(dir / "real.adi", dir / "link.adi");
    const Json link{{"path", (dir / "link.adi").string()}};
    EXPECT_EQ(ok(call(app, "read_log_file", link.dump()))["content"], "<CALL:4>W1AW<EOR>");
    ok(call(app, "log_file_open", link.dump()));
    EXPECT_EQ(written(call(app, "log_file_piece", "{}")), "<CALL:4>W1AW<EOR>");
    const auto store = dir / "other.sqlite3";
    sqlite3_cli(store, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call, grid, band, mode, freq_hz, time_ms, "
                       "rst_sent, rst_rcvd, comment);"
                       "INSERT INTO qso_log VALUES (1,'K1ABC','FN31','20m','CW',14020000,1000,'599','599','hi')");
    fs::create_symlink(store, dir / "link.db");
    EXPECT_EQ(ok(call(app, "qso_import_dashboard", Json{{"path", (dir / "link.db").string()}}.dump())), 1);
}

TEST(QsoCommands, WorkedSummaryAndExport) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    EXPECT_EQ(written(call(app, "qso_worked_summary")), "[]");
    EXPECT_EQ(ok(call(app, "qso_adif")), "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n");
    ok(call(app, "qso_add", R"({"qso":)" + qso("k1abc", "20m", 1000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 4000) + "}"));
    EXPECT_EQ(written(call(app, "qso_worked_summary")), R"([["K1ABC","20m","FN31",4000]])");
    // One array per call, its entries in band and square order.
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "10m", 3000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("AA1A", "20m", 2000) + "}"));
    EXPECT_EQ(written(call(app, "qso_worked_summary")),
              R"([["AA1A","20m","FN31",2000],["K1ABC","10m","FN31",3000,"20m","FN31",4000]])");
    // Written as text, the answer reads as the value it stands for would have been written.
    const std::string odd = "Q\"\\/\x01\x1f\t\u00e9";
    {
        auto q = Json::parse(qso("Q1", "6m", 6000));
        q["call"] = odd;
        ok(call(app, "qso_add", Json{{"qso", q}}.dump()));
    }
    const std::string text = written(call(app, "qso_worked_summary"));
    EXPECT_EQ(Json::parse(text).dump(), text);
    EXPECT_NE(text.find(Json(odd).dump()), std::string::npos) << text;
    auto adif = ok(call(app, "qso_adif")).get<std::string>();
    EXPECT_NE(adif.find("<CALL:5>k1abc <QSO_DATE:8>19700101 <TIME_ON:6>000001 <BAND:3>20m <FREQ:9>14.074000 "),
              std::string::npos);
}

TEST(QsoCommands, PackedWorkedSummaryIsJsonWhenATimeWouldNotComeBackExactly) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 4000) + "}"));
    const std::string packed = written(call(app, "qso_worked_summary", R"({"packed":true})"));
    EXPECT_NE(packed.find('\n'), std::string::npos) << packed;
    // Past 2^53 a double holds every other millisecond at best: t0 plus an
    // offset could come back as a neighbour of the JSON number's reading.
    ok(call(app, "qso_add", R"({"qso":)" + qso("AA1A", "20m", (std::int64_t{1} << 53) + 1) + "}"));
    const std::string plain = written(call(app, "qso_worked_summary"));
    EXPECT_EQ(written(call(app, "qso_worked_summary", R"({"packed":true})")), plain);
    EXPECT_EQ(plain, R"([["AA1A","20m","FN31",9007199254740993],["K1ABC","20m","FN31",4000]])");
}

TEST(QsoCommands, LogStampIsNewAfterEveryWriteAndEveryOpeningOfAStoreAndOnlyThen) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto stamp = [&] { return ok(call(app, "qso_log_stamp")).get<std::string>(); };
    std::set<std::string> seen;
    std::string now;
    // A stamp never given before, that stays while nothing is written.
    auto expect_new = [&](const char* after) {
        now = stamp();
        EXPECT_TRUE(seen.insert(now).second) << after << ": " << now;
        ok(call(app, "qso_worked_summary"));
        ok(call(app, "qso_list", kListAll));
        EXPECT_EQ(stamp(), now) << after;
    };
    expect_new("the default store opened by the first ask");
    const auto def = xdg.data() / "qso_log.sqlite3";
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}"));
    expect_new("a contact stored");
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}")).is_null());
    EXPECT_EQ(stamp(), now) << "a twin not stored";
    sqlite3_cli(def, "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) "
                     "VALUES ('JA1AA', '', '20m', 'FT8', 14074000, 5, '', '')");
    expect_new("another program's write to the same file");

    ok(call(app, "qso_use_path", Json{{"path", (xdg.root() / "other.sqlite3").string()}}.dump()));
    expect_new("a switch to another store");
    ok(call(app, "qso_add", R"({"qso":)" + qso("DL1XY", "40m", 2000) + "}"));
    expect_new("a contact stored in it");
    // Back to the first store, and the same store opened again: new
    // connections, whose own counts start again from nothing.
    ok(call(app, "qso_use_path", R"({"path":""})"));
    expect_new("a switch back");
    ok(call(app, "qso_use_path", R"({"path":""})"));
    expect_new("the same store opened again");
    // A switch that fails keeps the store in use, and its stamp.
    std::ofstream(xdg.root() / "junk.sqlite3") << std::string(4096, 'j');
    err(call(app, "qso_use_path", Json{{"path", (xdg.root() / "junk.sqlite3").string()}}.dump()));
    EXPECT_EQ(stamp(), now);
    ok(call(app, "qso_delete", R"({"id":1})"));
    expect_new("a contact deleted");
    ok(call(app, "qso_clear"));
    expect_new("the log cleared");
}

TEST(QsoCommands, UsePathSwitchesStoresAndKeepsTheOldOneOnFailure) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto def = ok(call(app, "qso_use_path", R"({"path":"  "})"));
    EXPECT_EQ(def.dump(), Json({{"path", (xdg.data() / "qso_log.sqlite3").string()}, {"shared", false}, {"count", 0}}).dump());
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}"));

    // %NAME% expanded, missing folders created.
    ::setenv("ZR_TEST_LOGS", (xdg.root() / "logs").c_str(), 1);
    auto other = ok(call(app, "qso_use_path", R"({"path":" %ZR_TEST_LOGS%/new/my.sqlite3 "})"));
    EXPECT_EQ(other["path"], (xdg.root() / "logs/new/my.sqlite3").string());
    EXPECT_EQ(other["count"], 0);
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);

    // A store that cannot be opened: the answer names the path, the store in use stays.
    auto bad = (xdg.root() / "junk.sqlite3").string();
    std::ofstream(bad) << std::string(4096, 'j');
    EXPECT_EQ(err(call(app, "qso_use_path", Json{{"path", bad}}.dump())), "file is not a database");
    std::ofstream(xdg.root() / "afile") << "x";
    auto under_file = (xdg.root() / "afile" / "x.sqlite3").string();
    EXPECT_EQ(err(call(app, "qso_use_path", Json{{"path", under_file}}.dump())).rfind("Not a directory", 0), 0u);
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);  // still the new empty store
    EXPECT_EQ(ok(call(app, "qso_use_path", R"({"path":""})"))["count"], 1);

    // The sibling decoder's store, also when written with doubled separators, is shared.
    auto decoder = xdg.root() / "data" / "com.quorvex.decoder" / "qso_log.sqlite3";
    fs::create_directories(decoder.parent_path());
    sqlite3_cli(decoder, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT "
                         "NULL, band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT "
                         "NULL, rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL);"
                         "INSERT INTO qso_log VALUES (NULL,'JA1AA','','20m','FT8',14074000,1,'','')");
    EXPECT_EQ(ok(call(app, "find_decoder_log")), decoder.string());
    auto doubled = xdg.root().string() + "/data//com.quorvex.decoder//qso_log.sqlite3";
    auto shared = ok(call(app, "qso_use_path", Json{{"path", doubled}}.dump()));
    EXPECT_EQ(shared["shared"], true);
    EXPECT_EQ(shared["count"], 1);
    // Opening it migrated the sibling's table.
    EXPECT_EQ(ok(call(app, "qso_previous", R"({"call":"JA1AA","limit":1})"))[0]["qth"], "");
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

TEST(QsoCommands, LogQsoAppendsOneLineToTheBackupFile) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto path = ok(call(app, "log_qso", R"({"adif":"<CALL:5>K1ABC<EOR>\r\n  ","dir":"   "})"));
    EXPECT_EQ(path, (xdg.data() / "zor_ze_riruru.adi").string());
    auto other = xdg.root() / "backups" / "deep";
    auto path2 = ok(call(app, "log_qso", Json{{"adif", " <CALL:4>W1AW<EOR> "}, {"dir", other.string()}}.dump()));
    ok(call(app, "log_qso", Json{{"adif", "<CALL:4>G4AB<EOR>"}, {"dir", other.string()}}.dump()));
    const std::string header = "ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n";
    EXPECT_EQ(slurp(path.get<std::string>()), header + "<CALL:5>K1ABC<EOR>\n");
    EXPECT_EQ(slurp(path2.get<std::string>()), header + "<CALL:4>W1AW<EOR>\n<CALL:4>G4AB<EOR>\n");
}

TEST(QsoCommands, LogQsoRunsOffTheCallingThreadAndKeepsTheOrderOfABurst) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    Dispatcher d(app, [](std::function<void()>) { ADD_FAILURE() << "log_qso went to the pool"; });
    Answers answers;
    std::string want;
    for (int i = 0; i < 30; ++i) {
        std::string rec = "<CALL:" + std::to_string(std::to_string(i).size() + 2) + ">K" + std::to_string(i) + "A<EOR>";
        want += rec + "\n";
        ASSERT_TRUE(d.dispatch(request_from_text("log_qso", Json{{"adif", rec}, {"dir", nullptr}}.dump()),
                               answers.reply([](const test::JsonAnswer& a) { return a ? a->get<std::string>() : "error: " + a.error(); })));
    }
    ASSERT_TRUE(answers.wait_for(30));
    app.shutdown();  // no answer comes twice or late
    ASSERT_EQ(answers.got.size(), 30u);
    EXPECT_EQ(answers.off_thread, 30);
    const std::string file = (xdg.data() / "zor_ze_riruru.adi").string();
    for (const auto& a : answers.got) EXPECT_EQ(a, file);
    EXPECT_EQ(slurp(file), "ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n" + want);
}

TEST(QsoCommands, StoringAndClearingRunOffTheCallingThreadInTheOrderCalled) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    Dispatcher d(app, [](std::function<void()>) { ADD_FAILURE() << "a store command went to the pool"; });
    Answers answers;
    auto send = [&](const std::string& name, const std::string& args) {
        ASSERT_TRUE(d.dispatch(request_from_text(name, args), answers.reply([name](const test::JsonAnswer& a) {
            // A listing by its count.
            const Json shown = a && name == "qso_list" ? (*a)["total"] : a ? *a : Json();
            return name + " " + (a ? shown.dump() : "error: " + a.error());
        })));
    };
    // Each contact and its backup; then a change, a delete, a search and the
    // export, each seeing the writes before it; then a clear: a clear asked for
    // after a contact must not be overtaken by it.
    for (int i = 0; i < 3; ++i) {
        send("qso_add", R"({"qso":)" + qso("K" + std::to_string(i) + "AB", "20m", 1000 + i, 14'074'000) + "}");
        send("log_qso", Json{{"adif", "<CALL:4>K" + std::to_string(i) + "AB<EOR>"}, {"dir", nullptr}}.dump());
    }
    auto changed = Json::parse(qso("K1XY", "20m", 1001, 14'074'000));
    changed["id"] = 2;
    send("qso_update", Json{{"qso", changed}}.dump());
    send("qso_delete", R"({"id":1})");
    send("qso_list", R"({"search":"K","limit":5,"offset":0})");
    send("qso_export_adif", R"({"name":"all.adi"})");
    send("qso_clear", "{}");
    send("qso_add", R"({"qso":)" + qso("W1AW", "40m", 5000, 7'074'000) + "}");
    ASSERT_TRUE(answers.wait_for(12));
    app.shutdown();  // no answer comes twice or late
    const std::string file = Json((xdg.data() / "zor_ze_riruru.adi").string()).dump();
    const fs::path exported = xdg.data() / "contests" / "all.adi";
    EXPECT_EQ(answers.got, (std::vector<std::string>{"qso_add 1", "log_qso " + file, "qso_add 2", "log_qso " + file,
                                                 "qso_add 3", "log_qso " + file, "qso_update true", "qso_delete true",
                                                 "qso_list 2", "qso_export_adif " + Json(exported.string()).dump(),
                                                 "qso_clear 2", "qso_add 4"}));
    EXPECT_EQ(answers.off_thread, 12);
    const std::string adif = slurp(exported);
    EXPECT_NE(adif.find("<CALL:4>K1XY "), std::string::npos) << adif;
    EXPECT_EQ(adif.find("K0AB"), std::string::npos) << adif;
}

TEST(QsoCommands, RelativeFoldersCountFromTheDataFolder) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path cwd = fs::current_path();
    auto backup = ok(call(app, "log_qso", R"({"adif":"<CALL:4>W1AW<EOR>","dir":" backups/2026 "})"));
    EXPECT_EQ(backup, (xdg.data() / "backups/2026/zor_ze_riruru.adi").string());
    EXPECT_TRUE(fs::is_regular_file(backup.get<std::string>()));
    auto store = ok(call(app, "qso_use_path", R"({"path":"logs/mine.sqlite3"})"));
    EXPECT_EQ(store["path"], (xdg.data() / "logs/mine.sqlite3").string());
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "logs/mine.sqlite3"));
    // What SQLite would read as a URI is a plain file name under the data folder.
    auto uri = ok(call(app, "qso_use_path", R"({"path":"file:mem?mode=memory"})"));
    EXPECT_EQ(uri["path"], (xdg.data() / "file:mem?mode=memory").string());
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "file:mem?mode=memory"));
    EXPECT_FALSE(fs::exists(cwd / "backups")) << cwd;
    EXPECT_FALSE(fs::exists(cwd / "logs")) << cwd;
}

TEST(QsoCommands, PathsHoldingANulCharacterAreRefused) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const std::string cut = std::string("store") + '\0' + ".sqlite3";
    const std::string reason = "invalid value: string \"store\\0.sqlite3\", expected a path without NUL characters";
    struct Case {
        const char* command;
        const char* key;
        Json args;
    };
    const Case cases[] = {
        {"qso_use_path", "path", {{"path", cut}}},
        {"qso_merge_open", "path", {{"path", cut}}},
        {"qso_import_dashboard", "path", {{"path", cut}}},
        {"read_log_file", "path", {{"path", cut}}},
        {"log_qso", "dir", {{"adif", "<CALL:4>W1AW<EOR>"}, {"dir", cut}}},
        {"write_text_file", "dir", {{"name", "a.txt"}, {"content", "x"}, {"dir", cut}}},
        {"write_binary_file", "dir", {{"name", "a.png"}, {"base64", "AAAA"}, {"dir", cut}}},
        {"open_log_folder", "dir", {{"dir", cut}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(call(app, c.command, c.args.dump())),
                  std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + reason);
    }
    // Nothing was created under the name cut at the NUL, here or in the data folder.
    for (const fs::path& dir : {fs::current_path(), xdg.data()}) EXPECT_FALSE(fs::exists(dir / "store")) << dir;
    EXPECT_FALSE(fs::exists(xdg.data() / "qso_log.sqlite3"));
}

TEST(QsoCommands, TheOperatorsFilesAndFoldersAreTheirsAlone) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    mode_t old = ::umask(022);
    auto mode_of = [](const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    };
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}"));
    auto other = ok(call(app, "qso_use_path", Json{{"path", (xdg.root() / "mine/new/log.sqlite3").string()}}.dump()));
    auto backup = ok(call(app, "log_qso", Json{{"adif", "<CALL:4>W1AW<EOR>"}, {"dir", (xdg.root() / "adi").string()}}.dump()));
    auto text = ok(call(app, "write_text_file", R"({"name":"log.adi","content":"x"})"));
    auto appended = ok(call(app, "write_text_file", R"({"name":"run.log","content":"x","append":true})"));
    auto image = ok(call(app, "write_binary_file", R"({"name":"c.png","base64":"AAAA"})"));
    ::umask(old);
    for (const fs::path& f : {xdg.data() / "qso_log.sqlite3", fs::path(other["path"].get<std::string>()),
                              fs::path(backup.get<std::string>()), fs::path(text.get<std::string>()),
                              fs::path(appended.get<std::string>()), fs::path(image.get<std::string>())})
        EXPECT_EQ(mode_of(f), 0600u) << f;
    for (const fs::path& d : {xdg.data(), xdg.root() / "mine", xdg.root() / "mine/new", xdg.root() / "adi",
                              xdg.data() / "contests", xdg.data() / "certificates"})
        EXPECT_EQ(mode_of(d), 0700u) << d;
    // A file that already exists keeps the rights the operator gave it.
    ::chmod(text.get<std::string>().c_str(), 0640);
    ok(call(app, "write_text_file", R"({"name":"log.adi","content":"y"})"));
    EXPECT_EQ(mode_of(text.get<std::string>()), 0640u);
}

TEST(QsoCommands, BrokenLocksAnswerThePoisonedText) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // A holder of the path lock failed: the store still opens and stays open.
    try {
        auto g = app.qso_db().path.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(err(call(app, "qso_list", kListAll)), "poisoned lock: another task failed inside");
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);
    try {
        auto g = app.qso_db().conn.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(err(call(app, "qso_clear")), "poisoned lock: another task failed inside");
}

// ---- log files ----

TEST(ReadLogFile, TextFilesSqliteFilesAndErrors) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto adi = xdg.root() / "import.adi";
    std::ofstream(adi, std::ios::binary) << "<CALL:4>W\xff" "AW<EOR>";
    auto r = ok(call(app, "read_log_file", Json{{"path", adi.string()}, {"sinceMs", nullptr}}.dump()));
    EXPECT_EQ(r["changed"], true);
    EXPECT_EQ(r["content"], "<CALL:4>W\xEF\xBF\xBD" "AW<EOR>");
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"changed", "mtime_ms", "content"}));

    auto db = xdg.root() / "Sibling.DB";
    sqlite3_cli(db, "CREATE TABLE log (CALL, FREQ REAL); INSERT INTO log VALUES ('K1ABC', 14.074)");
    r = ok(call(app, "read_log_file", Json{{"path", db.string()}}.dump()));
    EXPECT_EQ(r["content"], "Morvane Dashboard log\n<eoh>\n<call:5>K1ABC<freq:9>14.074000<eor>\n");

    EXPECT_EQ(err(call(app, "read_log_file", R"({"path":"x","sinceMs":-1})")),
              "invalid args `sinceMs` for command `read_log_file`: invalid value: integer `-1`, expected u64");
    auto missing = xdg.root() / "missing.adi";
    EXPECT_EQ(err(call(app, "read_log_file", Json{{"path", missing.string()}}.dump())),
              missing.string() + ": No such file or directory (os error 2)");
    auto notdb = xdg.root() / "notdb.sqlite";
    std::ofstream(notdb) << std::string(1024, 'n');
    EXPECT_EQ(err(call(app, "read_log_file", Json{{"path", notdb.string()}}.dump())), "file is not a database");
}

TEST(ReadLogFile, UnchangedFilesAreNotReadAndWalWritesCount) {
    test::ScopedXdg xdg;
    auto p = xdg.root() / "wal.sqlite3";
    sqlite3_cli(p, "PRAGMA journal_mode=WAL; CREATE TABLE qso_log (call); INSERT INTO qso_log VALUES ('A1A')");
    auto first = read_log_file(p.string(), std::nullopt);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->changed);
    // Milliseconds since 1970: the file was just written.
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(first->mtime_ms, static_cast<std::uint64_t>(now_ms));
    EXPECT_GT(first->mtime_ms, static_cast<std::uint64_t>(now_ms - 60'000));
    // A read-only open of a WAL store leaves an empty -wal file behind, so
    // the time settles after the first read; from then on nothing is re-read.
    auto settled = read_log_file(p.string(), std::nullopt);
    ASSERT_TRUE(settled);
    auto same = read_log_file(p.string(), settled->mtime_ms);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed);
    EXPECT_EQ(same->content, "");
    EXPECT_EQ(same->mtime_ms, settled->mtime_ms);

    // Another program writes in WAL mode: only the -wal file changes.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO qso_log VALUES ('B2B')", nullptr, nullptr, nullptr), SQLITE_OK);
    auto wal = fs::path(p.string() + "-wal");
    ASSERT_TRUE(fs::exists(wal));
    auto main_time = fs::last_write_time(p);
    fs::last_write_time(wal, main_time + std::chrono::seconds(2));
    auto after = read_log_file(p.string(), settled->mtime_ms);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(after->changed);
    EXPECT_EQ(after->mtime_ms, static_cast<std::uint64_t>(
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::file_clock::to_sys(main_time + std::chrono::seconds(2))
                                           .time_since_epoch())
                                       .count()));
    EXPECT_EQ(after->content, "Morvane Dashboard log\n<eoh>\n<call:3>A1A<eor>\n<call:3>B2B<eor>\n");
    sqlite3_close(db);
}

TEST(LogPaths, ResolveAndSiblings) {
    test::ScopedXdg xdg;
    ::unsetenv("ZR_SURELY_UNSET");
    auto r = resolve_log_path((xdg.root() / "%ZR_SURELY_UNSET%" / "log.sqlite3").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, (xdg.root() / "%ZR_SURELY_UNSET%" / "log.sqlite3").string());
    EXPECT_TRUE(fs::is_directory(xdg.root() / "%ZR_SURELY_UNSET%"));  // used as a folder name
    EXPECT_FALSE(r->shared);
    // A relative path counts from the data folder, never from the working folder.
    auto bare = resolve_log_path("just-a-name.sqlite3");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, (xdg.data() / "just-a-name.sqlite3").string());

    // A folder named like the dashboard's log is not its log.
    fs::create_directories(xdg.root() / "data" / "com.qx7zzz.morvanedashboard" / "qso_log.sqlite3");
    EXPECT_FALSE(dashboard_log_path());
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    ::unsetenv("HOME");
    EXPECT_FALSE(dashboard_log_path());
    if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);

    struct Case {
        const char* path;
        bool sqlite;
    };
    const Case cases[] = {{"a.sqlite3", true}, {"a.SQLITE", true}, {"LOG.DB", true}, {"a.adi", false},
                          {"a.db.adi", false}, {"db", false}};
    for (const auto& c : cases) EXPECT_EQ(is_sqlite_path(c.path), c.sqlite) << c.path;
}
