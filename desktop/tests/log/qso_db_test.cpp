/*
 * Drives the QSO store commands through a headless app that uses a scoped data folder. It covers
 * listing, adding with twin detection, updating and deleting by id, clearing, a call's previous
 * contacts, the worked summary and the ADIF export. Other tests follow the log stamp, which
 * changes after each write and each opening of a store. They also cover switching stores with
 * qso_use_path while the old store is kept when the new one fails, and the order of writes
 * dispatched off the calling thread. The last tests check path handling and file rights, and the
 * text answered after a lock is poisoned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "log/log_files.h"
#include "log/qso_db_state.h"
#include "log_test_support.h"

using namespace zr;
using namespace zr::log_test;

TEST(QsoCommands, FirstUseOpensTheDefaultStoreAndListsNewestFirst) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Even a read opens the store, creating the default file in the data folder on first use.
    auto empty = ok(call(app, "qso_list", kListAll));
    EXPECT_EQ(empty.dump(), R"({"total":0,"rows":[]})");
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "qso_log.sqlite3"));

    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 2000, 14'074'000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("DL1XY", "40m", 3000, 7'074'000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("G4ABC", "80m", 1000, 3'573'000) + "}"));
    auto page = ok(call(app, "qso_list", kListAll));
    EXPECT_EQ(page["total"], 3);
    // Newest first by time_ms: 3000, 2000, 1000.
    EXPECT_EQ(calls_of(page["rows"]), (std::vector<std::string>{"DL1XY", "K1ABC", "G4ABC"}));
    // name and qth, which qso() does not send, come back as empty strings.
    EXPECT_EQ(page["rows"][0].dump(),
              R"({"id":2,"call":"DL1XY","grid":"FN31","band":"40m","mode":"FT8","freq_hz":7074000,"time_ms":3000,)"
              R"("rst_sent":"-10","rst_rcvd":"+03","comment":"","my_call":"DL0XX","my_grid":"JO40","name":"","qth":""})");
    // Sorting by band in ascending order gives 80m, 40m, 20m, so bands are not compared as text,
    // which would put "20m" first.
    auto by_band = ok(call(app, "qso_list", R"({"search":"","limit":100,"offset":0,"sort":"band","desc":false})"));
    EXPECT_EQ(calls_of(by_band["rows"]), (std::vector<std::string>{"G4ABC", "DL1XY", "K1ABC"}));
    // The search is trimmed and ignores case, so " dl1 " finds DL1XY; null sort and desc keep the
    // default order.
    auto search = ok(call(app, "qso_list", R"({"search":" dl1 ","limit":100,"offset":0,"sort":null,"desc":null})"));
    EXPECT_EQ(calls_of(search["rows"]), std::vector<std::string>{"DL1XY"});

    // A limit sent as a string is refused, and the message names the field.
    EXPECT_EQ(err(call(app, "qso_list", R"({"search":"","limit":"5","offset":0})")),
              "invalid args `limit` for command `qso_list`: invalid type: string \"5\", expected i64");
}

TEST(QsoCommands, AddUpdateDeleteClearAndPrevious) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const std::string add = R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}";
    auto id = ok(call(app, "qso_add", add));
    ASSERT_TRUE(id.is_number_integer());
    // A twin answers null rather than an error, and nothing is stored.
    EXPECT_TRUE(ok(call(app, "qso_add", add)).is_null());  // same call, band and start time
    // With nth, a contact is added as often as the imported file holds it.
    const std::string rec = qso("W1AW", "40m", 5000);
    // nth counts copies: nth 1 stores the first, nth 2 stores a second, and nth 2 again finds two
    // already there and answers null.
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":1})")).is_number_integer());
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":2})")).is_number_integer());
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + rec + R"(,"nth":2})")).is_null());

    // The message names the first required field that is missing.
    EXPECT_EQ(err(call(app, "qso_add", R"({"qso":{"id":0}})")),
              "invalid args `qso` for command `qso_add`: missing field `call`");
    // nth must be an integer; 1.0 is refused even though its value is whole.
    EXPECT_EQ(err(call(app, "qso_add", R"({"qso":)" + qso("X", "20m", 1, 1) + R"(,"nth":1.0})")),
              "invalid args `nth` for command `qso_add`: invalid type: floating point `1.0`, expected i64");

    // The call is trimmed and matched without regard to case; limit caps the rows returned.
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
    // An update of an id that does not exist answers false, not an error.
    EXPECT_EQ(ok(call(app, "qso_update", Json{{"qso", changed}}.dump())), false);

    EXPECT_EQ(ok(call(app, "qso_delete", R"({"id":12345})")), false);
    EXPECT_EQ(ok(call(app, "qso_delete", Json{{"id", id}}.dump())), true);
    // Three contacts were added and one deleted, so the clear removes 2. The clear takes either no
    // arguments or "{}", and a second clear answers 0.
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
    // The twins are stored with distinct ids, which are the only thing telling them apart.
    ASSERT_NE(a, b);

    Json changed = Json::parse(rec);
    changed["id"] = a;
    changed["comment"] = "edited";
    changed["rst_rcvd"] = "-05";
    EXPECT_EQ(ok(call(app, "qso_update", Json{{"qso", changed}}.dump())), true);
    // Both commands reach their row by id: a is changed and b removed, though they share call,
    // band and start time.
    EXPECT_EQ(ok(call(app, "qso_delete", Json{{"id", b}}.dump())), true);

    auto rows = ok(call(app, "qso_list", R"({"search":"","limit":10,"offset":0})"))["rows"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], a);
    EXPECT_EQ(rows[0]["comment"], "edited");
    EXPECT_EQ(rows[0]["rst_rcvd"], "-05");
}

TEST(QsoCommands, WorkedSummaryAndExport) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // An empty store gives an empty array.
    EXPECT_EQ(written(call(app, "qso_worked_summary")), "[]");
    // The export of an empty store is the header alone.
    EXPECT_EQ(ok(call(app, "qso_adif")), "ZOR log\n<adif_ver:5>3.1.0\n<programid:3>ZOR\n<eoh>\n");
    ok(call(app, "qso_add", R"({"qso":)" + qso("k1abc", "20m", 1000) + "}"));
    // The two adds differ only in the case of the call and in time. The summary keeps one entry,
    // with the call in upper case and the later time, 4000.
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 4000) + "}"));
    // Each entry is the call followed by band, grid and time, repeated for each band and square.
    EXPECT_EQ(written(call(app, "qso_worked_summary")), R"([["K1ABC","20m","FN31",4000]])");
    // One array per call, its entries in band and square order.
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "10m", 3000) + "}"));
    ok(call(app, "qso_add", R"({"qso":)" + qso("AA1A", "20m", 2000) + "}"));
    // Calls are in order, AA1A before K1ABC, and within K1ABC the 10m entry comes before 20m.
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
    // A parse followed by a dump gives the same text, so the answer escapes characters exactly as
    // the JSON library does.
    EXPECT_EQ(Json::parse(text).dump(), text);
    EXPECT_NE(text.find(Json(odd).dump()), std::string::npos) << text;
    auto adif = ok(call(app, "qso_adif")).get<std::string>();
    // The call stays as it was typed. time_ms 1000 becomes TIME_ON 000001, and 14074000 Hz becomes
    // FREQ 14.074000.
    EXPECT_NE(adif.find("<CALL:5>k1abc <QSO_DATE:8>19700101 <TIME_ON:6>000001 <BAND:3>20m <FREQ:9>14.074000 "),
              std::string::npos);
}

TEST(QsoCommands, PackedWorkedSummaryIsJsonWhenATimeWouldNotComeBackExactly) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 4000) + "}"));
    // The packed form differs from the plain one: it holds a newline.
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
    // The stamp is read as a string.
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
    // A twin that is not stored does not count as a write.
    EXPECT_TRUE(ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}")).is_null());
    EXPECT_EQ(stamp(), now) << "a twin not stored";
    // Written by the sqlite3 tool, outside the app; the stamp must still change.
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
    // The switch to a file that is not a database fails and the stamp stays as it was.
    err(call(app, "qso_use_path", Json{{"path", (xdg.root() / "junk.sqlite3").string()}}.dump()));
    EXPECT_EQ(stamp(), now);
    // This deletes id 1, K1ABC, from the default store that is in use again.
    ok(call(app, "qso_delete", R"({"id":1})"));
    expect_new("a contact deleted");
    ok(call(app, "qso_clear"));
    expect_new("the log cleared");
}

TEST(QsoCommands, UsePathSwitchesStoresAndKeepsTheOldOneOnFailure) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // A path that is blank after trimming means the default store. The answer gives its path,
    // whether it is shared, and its row count.
    auto def = ok(call(app, "qso_use_path", R"({"path":"  "})"));
    EXPECT_EQ(def.dump(), Json({{"path", (xdg.data() / "qso_log.sqlite3").string()}, {"shared", false}, {"count", 0}}).dump());
    ok(call(app, "qso_add", R"({"qso":)" + qso("K1ABC", "20m", 1000) + "}"));

    // %NAME% expanded, missing folders created.
    ::setenv("ZR_TEST_LOGS", (xdg.root() / "logs").c_str(), 1);
    // Spaces are trimmed, %ZR_TEST_LOGS% is expanded, and the new and my folders are created.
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
    // rfind at 0 tests that the message starts with "Not a directory"; the rest of it is left
    // open.
    EXPECT_EQ(err(call(app, "qso_use_path", Json{{"path", under_file}}.dump())).rfind("Not a directory", 0), 0u);
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);  // still the new empty store
    // Back on the default store, the earlier K1ABC contact is still there.
    EXPECT_EQ(ok(call(app, "qso_use_path", R"({"path":""})"))["count"], 1);

    // The sibling decoder's store, also when written with doubled separators, is shared.
    auto decoder = xdg.root() / "data" / "com.quorvex.decoder" / "qso_log.sqlite3";
    fs::create_directories(decoder.parent_path());
    sqlite3_cli(decoder, "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT "
                         "NULL, band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT "
                         "NULL, rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL);"
                         "INSERT INTO qso_log VALUES (NULL,'JA1AA','','20m','FT8',14074000,1,'','')");
    // find_decoder_log finds the sibling's store under the data home.
    EXPECT_EQ(ok(call(app, "find_decoder_log")), decoder.string());
    auto doubled = xdg.root().string() + "/data//com.quorvex.decoder//qso_log.sqlite3";
    // The doubled separators still resolve to the sibling's store, which is reported as shared
    // with its one row.
    auto shared = ok(call(app, "qso_use_path", Json{{"path", doubled}}.dump()));
    EXPECT_EQ(shared["shared"], true);
    EXPECT_EQ(shared["count"], 1);
    // Opening it migrated the sibling's table.
    EXPECT_EQ(ok(call(app, "qso_previous", R"({"call":"JA1AA","limit":1})"))[0]["qth"], "");
}

TEST(QsoCommands, StoringAndClearingRunOffTheCallingThreadInTheOrderCalled) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // The pool callback fails the test, so every store command here must run somewhere other than
    // the pool.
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
    // Id 2 is the second contact, K1AB, now changed to K1XY.
    changed["id"] = 2;
    send("qso_update", Json{{"qso", changed}}.dump());
    send("qso_delete", R"({"id":1})");
    // After the delete, K1XY and K2AB match "K", hence a total of 2.
    send("qso_list", R"({"search":"K","limit":5,"offset":0})");
    send("qso_export_adif", R"({"name":"all.adi"})");
    send("qso_clear", "{}");
    // This add answers id 4 although the clear emptied the table, so ids do not start again after
    // a clear.
    send("qso_add", R"({"qso":)" + qso("W1AW", "40m", 5000, 7'074'000) + "}");
    ASSERT_TRUE(answers.wait_for(12));
    app.shutdown();  // no answer comes twice or late
    const std::string file = Json((xdg.data() / "zor_ze_riruru.adi").string()).dump();
    const fs::path exported = xdg.data() / "contests" / "all.adi";
    EXPECT_EQ(answers.got, (std::vector<std::string>{"qso_add 1", "log_qso " + file, "qso_add 2", "log_qso " + file,
                                                 "qso_add 3", "log_qso " + file, "qso_update true", "qso_delete true",
                                                 "qso_list 2", "qso_export_adif " + Json(exported.string()).dump(),
                                                 "qso_clear 2", "qso_add 4"}));
    // All 12 answers came from a thread other than the caller's.
    EXPECT_EQ(answers.off_thread, 12);
    const std::string adif = slurp(exported);
    EXPECT_NE(adif.find("<CALL:4>K1XY "), std::string::npos) << adif;
    EXPECT_EQ(adif.find("K0AB"), std::string::npos) << adif;
}

TEST(QsoCommands, RelativeFoldersCountFromTheDataFolder) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path cwd = fs::current_path();
    // The dir is trimmed and, being relative, placed under the data folder, which is created as
    // needed.
    auto backup = ok(call(app, "log_qso", R"({"adif":"<CALL:4>W1AW<EOR>","dir":" backups/2026 "})"));
    EXPECT_EQ(backup, (xdg.data() / "backups/2026/zor_ze_riruru.adi").string());
    EXPECT_TRUE(fs::is_regular_file(backup.get<std::string>()));
    auto store = ok(call(app, "qso_use_path", R"({"path":"logs/mine.sqlite3"})"));
    EXPECT_EQ(store["path"], (xdg.data() / "logs/mine.sqlite3").string());
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "logs/mine.sqlite3"));
    // What SQLite would read as a URI is a plain file name under the data folder.
    auto uri = ok(call(app, "qso_use_path", R"({"path":"file:mem?mode=memory"})"));
    // The name is kept literally, ':' and '?' included.
    EXPECT_EQ(uri["path"], (xdg.data() / "file:mem?mode=memory").string());
    EXPECT_TRUE(fs::is_regular_file(xdg.data() / "file:mem?mode=memory"));
    // Nothing was created under the working folder.
    EXPECT_FALSE(fs::exists(cwd / "backups")) << cwd;
    EXPECT_FALSE(fs::exists(cwd / "logs")) << cwd;
}

TEST(QsoCommands, PathsHoldingANulCharacterAreRefused) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Through a C string this path would be cut to "store".
    const std::string cut = std::string("store") + '\0' + ".sqlite3";
    // The refusal quotes the NUL as \0.
    const std::string reason = "invalid value: string \"store\\0.sqlite3\", expected a path without NUL characters";
    struct Case {
        const char* command;
        const char* key;
        Json args;
    };
    // Every command that takes a path or a folder.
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
    // No default store was created either: each refusal comes while the arguments are parsed,
    // before any store is opened.
    EXPECT_FALSE(fs::exists(xdg.data() / "qso_log.sqlite3"));
}

TEST(QsoCommands, TheOperatorsFilesAndFoldersAreTheirsAlone) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Under umask 022 files would be 0644 and folders 0755, so expecting 0600 and 0700 shows the
    // rights are set explicitly.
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
    // Rewriting the existing file leaves its 0640 rights alone.
    ok(call(app, "write_text_file", R"({"name":"log.adi","content":"y"})"));
    EXPECT_EQ(mode_of(text.get<std::string>()), 0640u);
}

TEST(QsoCommands, BrokenLocksAnswerThePoisonedText) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // A holder of the path lock failed: the store still opens and stays open.
    try {
        // The guard is held while the exception passes through, which marks the path lock
        // poisoned.
        auto g = app.qso_db().path.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    // The first command after the failure answers the poisoned text; the next one works again.
    EXPECT_EQ(err(call(app, "qso_list", kListAll)), "poisoned lock: another task failed inside");
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);
    try {
        // The same is done to the connection lock, and qso_clear reports it.
        auto g = app.qso_db().conn.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(err(call(app, "qso_clear")), "poisoned lock: another task failed inside");
}
