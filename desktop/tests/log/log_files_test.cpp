/*
 * Tests how log files are read for import, on three roads: in pieces through log_file_open and
 * log_file_piece, whole through read_log_file, and merged into the store through
 * qso_import_dashboard. ADIF text comes back byte for byte in pieces, with invalid UTF-8 replaced
 * when read whole. SQLite files are recognised by their extension and converted to ADIF. Pipes,
 * devices, sockets and folders are refused with a message naming what they are, while a symbolic
 * link to a plain file is read as that file. The remaining tests cover change detection by
 * modification time, including WAL writes, and how log paths are resolved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "log/log_files.h"
#include "log/qso_transfer.h"
#include "log_test_support.h"

using namespace zr;
using namespace zr::log_test;

// ---- reading a log file in pieces ----

TEST(LogFilePieces, AFileInPiecesTheSiblingsLogConvertedAndTheErrors) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Before any open, asking for a piece is an error rather than an empty piece.
    EXPECT_EQ(err(call(app, "log_file_piece", "{}")), "no log file is open for reading");
    auto adi = xdg.root() / "big.adi";
    std::string bytes;
    // The literal is split after "\xff" so that the hex escape does not swallow the "A" that
    // follows. Each record is 17 bytes and holds a byte that is not valid UTF-8; the count of
    // records makes the file somewhat longer than three pieces.
    for (int i = 0; i < 3 * static_cast<int>(kLogPieceBytes) / 16 + 5; ++i) bytes += "<CALL:4>W\xff" "AW<EOR>";
    write_bytes(adi, bytes);
    ok(call(app, "log_file_open", Json{{"path", adi.string()}}.dump()));
    std::string got;
    std::vector<std::size_t> sizes;
    for (;;) {
        // Keeps asking until an empty piece comes; sizes also records that final 0.
        auto piece = written(call(app, "log_file_piece", "{}"));
        sizes.push_back(piece.size());
        if (piece.empty()) break;
        got += piece;
    }
    // The bytes as they are (the page decodes them), a piece at most kLogPieceBytes, then the end and no more.
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{kLogPieceBytes, kLogPieceBytes, kLogPieceBytes, bytes.size() - 3 * kLogPieceBytes, 0}));
    // After the empty piece the file is no longer open, so the next ask fails as it did before the
    // open.
    EXPECT_EQ(err(call(app, "log_file_piece", "{}")), "no log file is open for reading");

    // A sibling's log arrives as ADIF.
    const auto db = (xdg.root() / "other.sqlite").string();
    // A table named log with CALL and FREQ columns; opened for pieces, it comes back as one ADIF
    // text and then the empty end.
    sqlite3_cli(db, "CREATE TABLE log (CALL, FREQ REAL); INSERT INTO log VALUES ('DL1ABC', 14.074)");
    ok(call(app, "log_file_open", Json{{"path", db}}.dump()));
    auto adif = written(call(app, "log_file_piece", "{}"));
    EXPECT_NE(adif.find("DL1ABC"), std::string::npos) << adif;
    EXPECT_EQ(written(call(app, "log_file_piece", "{}")), "");

    const auto missing = (xdg.root() / "none.adi").string();
    // The error joins the path to the system's message and errno (2, no such file).
    EXPECT_EQ(err(call(app, "log_file_open", Json{{"path", missing}}.dump())), missing + ": No such file or directory (os error 2)");
}

TEST(LogFiles, WhatIsNoLogFileIsRefusedAtOnceOnEveryRoadAndALinkToOneIsRead) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.root();
    // Named pipes with an ADIF and a SQLite extension, so the refusal holds on both the text road
    // and the store road.
    ASSERT_EQ(::mkfifo((dir / "pipe.adi").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.sqlite3").c_str(), 0600), 0);
    // Links to devices: the check looks at what a link points to, not at the link itself.
    fs::create_symlink("/dev/zero", dir / "zero.adi");
    fs::create_symlink("/dev/urandom", dir / "random.db");
    fs::create_directory(dir / "folder.adi");
    fs::create_directory(dir / "folder.db");
    // Binding a Unix socket creates a socket file at sock_path; that path plus its NUL has to fit
    // in sun_path.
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
            // The 20-second limit matters because opening a pipe for reading waits for a writer
            // and /dev/zero never ends, so the refusal has to come before any read.
            auto got = call(app, command, Json{{"path", c.path}}.dump(), std::chrono::seconds(20));
            ASSERT_TRUE(got.answered) << command << " " << c.path;
            // Only a folder on the two reading commands gives the system's "Is a directory" error;
            // every other case gives the "is not a log file" text.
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
    // %NAME% is expanded before the check, so the error shows the expanded path.
    for (const char* command : {"log_file_open", "read_log_file"})
        EXPECT_EQ(err(call(app, command, R"({"path":"%ZR_PICKED_DIR%/folder.db"})")),
                  (dir / "folder.db").string() + ": Is a directory (os error 21)")
            << command;
    ::unsetenv("ZR_PICKED_DIR");
    // None of the refused paths added a contact to the store.
    EXPECT_EQ(ok(call(app, "qso_list", kListAll))["total"], 0);

    // A link to a plain file is the file.
    write_bytes(dir / "real.adi", "<CALL:4>W1AW<EOR>");
    // A link to a plain file works on all three roads: read whole, read in pieces, and merged.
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

// ---- log files ----

TEST(ReadLogFile, TextFilesSqliteFilesAndErrors) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto adi = xdg.root() / "import.adi";
    // The string is split after "\xff" so the escape ends there; that byte is not valid UTF-8.
    std::ofstream(adi, std::ios::binary) << "<CALL:4>W\xff" "AW<EOR>";
    // A null sinceMs means there is no earlier time to compare with, so the file counts as changed
    // and its content is read.
    auto r = ok(call(app, "read_log_file", Json{{"path", adi.string()}, {"sinceMs", nullptr}}.dump()));
    EXPECT_EQ(r["changed"], true);
    // The invalid byte comes back as U+FFFD, which is EF BF BD in UTF-8; log_file_piece, by
    // contrast, passes the bytes through as they are.
    EXPECT_EQ(r["content"], "<CALL:4>W\xEF\xBF\xBD" "AW<EOR>");
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    // The keys come in this order, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"changed", "mtime_ms", "content"}));

    // The upper-case ".DB" extension still marks the file as SQLite.
    auto db = xdg.root() / "Sibling.DB";
    sqlite3_cli(db, "CREATE TABLE log (CALL, FREQ REAL); INSERT INTO log VALUES ('K1ABC', 14.074)");
    r = ok(call(app, "read_log_file", Json{{"path", db.string()}}.dump()));
    // Tags are written in lower case; FREQ 14.074 gets six decimals, so its length is 9.
    EXPECT_EQ(r["content"], "Morvane Dashboard log\n<eoh>\n<call:5>K1ABC<freq:9>14.074000<eor>\n");

    // A negative sinceMs is refused while the arguments are parsed, before the path "x" is looked
    // at.
    EXPECT_EQ(err(call(app, "read_log_file", R"({"path":"x","sinceMs":-1})")),
              "invalid args `sinceMs` for command `read_log_file`: invalid value: integer `-1`, expected u64");
    auto missing = xdg.root() / "missing.adi";
    EXPECT_EQ(err(call(app, "read_log_file", Json{{"path", missing.string()}}.dump())),
              missing.string() + ": No such file or directory (os error 2)");
    auto notdb = xdg.root() / "notdb.sqlite";
    // 1024 bytes under a .sqlite name are opened as SQLite, and SQLite's own error text comes
    // back.
    std::ofstream(notdb) << std::string(1024, 'n');
    EXPECT_EQ(err(call(app, "read_log_file", Json{{"path", notdb.string()}}.dump())), "file is not a database");
}

TEST(ReadLogFile, UnchangedFilesAreNotReadAndWalWritesCount) {
    test::ScopedXdg xdg;
    auto p = xdg.root() / "wal.sqlite3";
    sqlite3_cli(p, "PRAGMA journal_mode=WAL; CREATE TABLE qso_log (call); INSERT INTO qso_log VALUES ('A1A')");
    // Called as a function, not through a command; the result holds an error or the read.
    auto first = read_log_file(p.string(), std::nullopt);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->changed);
    // Milliseconds since 1970: the file was just written.
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    // The time is in milliseconds since the epoch and falls within the last minute.
    EXPECT_LE(first->mtime_ms, static_cast<std::uint64_t>(now_ms));
    EXPECT_GT(first->mtime_ms, static_cast<std::uint64_t>(now_ms - 60'000));
    // A read-only open of a WAL store leaves an empty -wal file behind, so
    // the time settles after the first read; from then on nothing is re-read.
    auto settled = read_log_file(p.string(), std::nullopt);
    ASSERT_TRUE(settled);
    // Passing the settled time back gives changed false, empty content and the same time.
    auto same = read_log_file(p.string(), settled->mtime_ms);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed);
    EXPECT_EQ(same->content, "");
    EXPECT_EQ(same->mtime_ms, settled->mtime_ms);

    // Another program writes in WAL mode: only the -wal file changes.
    sqlite3* db = nullptr;
    // A second connection writes to the store; in WAL mode the row goes into the -wal file.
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
    // The row still in the -wal file is read along with the one in the main file.
    EXPECT_EQ(after->content, "Morvane Dashboard log\n<eoh>\n<call:3>A1A<eor>\n<call:3>B2B<eor>\n");
    sqlite3_close(db);
}

TEST(LogPaths, ResolveAndSiblings) {
    test::ScopedXdg xdg;
    ::unsetenv("ZR_SURELY_UNSET");
    // An unset %NAME% is left as written and becomes a real folder name.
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
    // The extension is matched without regard to case and only as the last extension; "db" with no
    // dot has no extension at all.
    const Case cases[] = {{"a.sqlite3", true}, {"a.SQLITE", true}, {"LOG.DB", true}, {"a.adi", false},
                          {"a.db.adi", false}, {"db", false}};
    for (const auto& c : cases) EXPECT_EQ(is_sqlite_path(c.path), c.sqlite) << c.path;
}
