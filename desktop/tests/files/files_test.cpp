/*
 * Tests the app's file and link commands. write_text_file writes or appends text under the data
 * folder's contests folder or a given dir, and write_binary_file decodes base64 into certificates.
 * Pure functions are checked directly: the file name rule, glob patterns for file dialogs, base64
 * decoding with its exact error texts, and the link allow-list. Opening links and folders goes
 * through a replaceable launcher; RecordLaunches swaps in one that records each argv and starts
 * nothing, so the tests can compare the argument lists.
 */
#include "test_files.h"
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <fstream>

#include "files/files.h"
#include "net/site.h"
#include "test_support.h"
#include "vx/adif_backup.h"
#include "vx/errors.h"

using namespace zr;
using zr::test::args;
using zr::test::call;
namespace fs = std::filesystem;

namespace {

using zr_test::slurp;

// Records what would have been started instead of starting it.
class RecordLaunches {
public:
    // set_launcher answers the launcher it replaced; that one is kept here and put back by the
    // destructor. The new lambda captures this, so the object must live as long as any launch made
    // through it.
    explicit RecordLaunches(std::expected<void, std::string> result = {}) {
        previous_ = set_launcher([this, result](const std::vector<std::string>& argv, Threads&) {
            calls.push_back(argv);
            return result;
        });
    }
    ~RecordLaunches() { set_launcher(previous_); }
    // One argv per launch, in call order.
    std::vector<std::vector<std::string>> calls;

private:
    Launcher previous_;
};

}  // namespace

TEST(ExportFiles, FileNameRule) {
    // Names that pass may have blanks inside or around them, no extension, or non-ASCII letters.
    // Refused: empty, leading dot, "..", either slash, a colon, an embedded NUL, and control
    // characters.
    const std::pair<std::string, bool> cases[] = {
        {"contest log 2026.cbr", true}, {" padded .csv ", true}, {"no-extension", true}, {"émoji✓.txt", true},
        {"", false},  {".hidden", false}, {"..", false}, {"a/b.txt", false}, {"a\\b.txt", false},
        {"c:d.txt", false}, {std::string("nul\0.txt", 8), false}, {"tab\t.txt", false}, {"line\n.txt", false},
        {"del\x7f.txt", false}, {"c1\xc2\x85.txt", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(valid_file_name(name), ok) << name;

    test::ScopedXdg xdg;
    HeadlessApp app;
    // Passing an explicit length of 3 keeps the NUL inside the name; the name is refused before
    // any folder is created.
    auto r = call(app, "write_text_file", args({{"name", std::string("a\0b", 3)}, {"content", "x"}}));
    ASSERT_FALSE(r.answer);
    EXPECT_EQ(r.answer.error(), "invalid file name");
    EXPECT_FALSE(fs::exists(xdg.data() / "contests"));
}

TEST(ExportFiles, TextGoesToContestsByDefaultAndAppendsWithNothingBetween) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const std::string first = "START-OF-LOG: 3.0\r\nQSO: 14000 CW\r\n", second = "grüße\n";
    // A dir made only of blanks counts as none, so the default contests folder is used; appending
    // to a missing file creates it, and the answer is its full path.
    auto a = call(app, "write_text_file", args({{"name", "my log.cbr"}, {"content", first}, {"dir", "  \t "}, {"append", true}}));
    ASSERT_TRUE(a.answer) << a.answer.error();
    const fs::path file = xdg.data() / "contests" / "my log.cbr";
    EXPECT_EQ(a.answer->get<std::string>(), file.string());
    ASSERT_TRUE(call(app, "write_text_file", args({{"name", "my log.cbr"}, {"content", second}, {"append", true}})).answer);
    // The second append adds its content directly after the first, with nothing inserted between
    // them.
    EXPECT_EQ(slurp(file), first + second);

    // Without append (missing or null) the file is replaced, and its permissions kept.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // A null append replaces the file, just as a missing one does.
    ASSERT_TRUE(call(app, "write_text_file", args({{"name", "my log.cbr"}, {"content", "new"}, {"append", nullptr}})).answer);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Counting the folder's entries shows that the replace left no temporary file behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(ExportFiles, AFailedAppendLeavesOnlyWholeRecordsAndTheNextOneIsReadable) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Each record ends in "\r\n", so the file ends on a whole record after every successful
    // append.
    const std::string header = "contest log\r\n<EOH>\r\n", first = "<CALL:5>K1ABC <EOR>\r\n";
    auto append = [&](const std::string& content) {
        return call(app, "write_text_file", args({{"name", "run.adi"}, {"content", content}, {"append", true}})).answer;
    };
    ASSERT_TRUE(append(header + first));
    const fs::path file = xdg.data() / "contests" / "run.adi";
    const auto before = fs::file_size(file);
    const std::string big = "<CALL:5>W1AAW <COMMENT:16000>" + std::string(16000, 'x') + " <EOR>\r\n";
    {
        // Room for a part of the record only, as on a full disk.
        zr_test::FileSizeLimit full(before + 4096);
        // The large record does not fit under the limit, so the append fails and the file is cut
        // back to its size before the append.
        auto r = append(big);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "File too large (os error 27)");
        EXPECT_EQ(fs::file_size(file), before);
    }
    // The next append continues straight after the last whole record.
    ASSERT_TRUE(append("<CALL:4>N1XX <EOR>\r\n"));
    EXPECT_EQ(slurp(file), header + first + "<CALL:4>N1XX <EOR>\r\n");
    // A record cut short by a crash is never continued: the next starts a line of its own.
    { std::ofstream(file, std::ios::app | std::ios::binary) << "<CALL:4>G4"; }
    ASSERT_TRUE(append("<CALL:4>DL1A <EOR>\r\n"));
    // The file ended without a line end, so a "\n" is written before the new record; the partial
    // text stays in the file.
    EXPECT_TRUE(slurp(file).ends_with("<CALL:4>G4\n<CALL:4>DL1A <EOR>\r\n"));
}

TEST(ExportFiles, DirIsTrimmedAndRelativeOnesStayInTheDataFolder) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto abs = xdg.root() / "exports" / "deep";
    // The dir is trimmed of the leading blank and the trailing newline, and the absolute path is
    // used as it stands, with its missing folders created.
    auto r = call(app, "write_text_file", args({{"name", "x.adi"}, {"content", "a"}, {"dir", " " + abs.string() + "\n"}}));
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_EQ(slurp(abs / "x.adi"), "a");

    // A relative dir is resolved under the data folder, not under the working directory.
    auto rel = call(app, "write_text_file", args({{"name", "y.csv"}, {"content", "b"}, {"dir", "mine/2026"}}));
    ASSERT_TRUE(rel.answer) << rel.answer.error();
    EXPECT_EQ(slurp(xdg.data() / "mine" / "2026" / "y.csv"), "b");
}

TEST(ExportFiles, WriteFailuresCarryTheSystemText) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // A folder standing at the target name makes the write fail with the system text for EISDIR.
    fs::create_directories(xdg.data() / "contests" / "taken.txt");  // a folder where the file should go
    auto r = call(app, "write_text_file", args({{"name", "taken.txt"}, {"content", "x"}}));
    ASSERT_FALSE(r.answer);
    EXPECT_EQ(r.answer.error(), vx::os_error_text(EISDIR));

    // The longest name the file system takes is written; one more is its error.
    auto longest = call(app, "write_text_file", args({{"name", std::string(255, 'n')}, {"content", "x"}}));
    // A name of 255 characters is written; 256 fails with the system's ENAMETOOLONG text.
    EXPECT_TRUE(longest.answer) << longest.answer.error();
    auto long_name = call(app, "write_text_file", args({{"name", std::string(256, 'n')}, {"content", "x"}}));
    ASSERT_FALSE(long_name.answer);
    EXPECT_EQ(long_name.answer.error(), vx::os_error_text(ENAMETOOLONG));

    std::ofstream(xdg.root() / "plainfile") << "x";
    // A dir that runs through a plain file fails with the system's ENOTDIR text.
    auto d = call(app, "write_text_file", args({{"name", "a.txt"}, {"content", "x"}, {"dir", (xdg.root() / "plainfile" / "sub").string()}}));
    ASSERT_FALSE(d.answer);
    EXPECT_EQ(d.answer.error(), vx::os_error_text(ENOTDIR));
}

TEST(ExportFiles, DialogPatternsMatchExtensionsInAnyCase) {
    // The file dialog's patterns are globs: fnmatch reads them the same way.
    auto shows = [](std::string_view ext, const char* name) {
        // An empty pattern means the extension was refused, so it matches nothing.
        std::string p = any_case_pattern(ext);
        return !p.empty() && fnmatch(p.c_str(), name, 0) == 0;
    };
    // Flags 0 leave FNM_PERIOD unset, so "*" also matches the leading dot of ".x.aDi".
    for (const char* name : {"log.adi", "LOG.ADI", "Log.Adi", ".x.aDi"}) EXPECT_TRUE(shows("adi", name)) << name;
    // The extension has to match exactly at the end: a longer one, a further suffix, no dot or a
    // shorter one all fail.
    for (const char* name : {"log.adif", "log.adi.bak", "logadi", "log.ad"}) EXPECT_FALSE(shows("adi", name)) << name;
    EXPECT_TRUE(shows("sqlite3", "OLD.SQLITE3"));
    EXPECT_TRUE(shows("*", "anything.txt"));
    // Each letter becomes a bracket of both cases behind "*.", so "db" gives "*.[dD][bB]"; "*"
    // matches everything, and glob characters, slashes or blanks give an empty pattern.
    EXPECT_EQ(any_case_pattern("db"), "*.[dD][bB]");
    for (const char* bad : {"", "a*", "a?", "[x]", "a/b", "a b"}) EXPECT_EQ(any_case_pattern(bad), "") << bad;
}

TEST(Base64, DecodesTheStandardAlphabetWithCanonicalPadding) {
    // Padding is required and strict; an empty input decodes to an empty result.
    const std::pair<const char*, std::string> good[] = {
        {"", ""},           {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"/+8A", std::string("\xff\xef\x00", 3)},
        {"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop"},
    };
    for (const auto& [in, out] : good) {
        auto r = decode_base64(in);
        ASSERT_TRUE(r) << in << ": " << r.error();
        EXPECT_EQ(*r, out) << in;
    }
    // Errors name the byte value and offset of the first bad character. For "Zg==Zg==" that is the
    // "=" at offset 2, because padding is followed by more data. Length errors come when the
    // length mod 4 is 1 ("Zm9vY" is 5), and short input without its "=" gives "Invalid padding".
    // "Invalid last symbol" marks a last character whose unused low bits are not zero.
    const std::pair<const char*, const char*> bad[] = {
        {"Zm9v!", "Invalid symbol 33, offset 4."},       // a stray last character is named
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9v Zm9v", "Invalid symbol 32, offset 4."},
        {"Zm\n9v", "Invalid symbol 10, offset 2."},
        {"Zm9v-_8=", "Invalid symbol 45, offset 4."},    // URL-safe alphabet is not standard
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},    // padding in the middle
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"=", "Invalid symbol 61, offset 0."},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},                       // padding is required
        {"Zg=", "Invalid padding"},
        {"Zm9vYg=", "Invalid padding"},
        {"Zm9vYg===", "Invalid symbol 61, offset 6."},
        {"Zh==", "Invalid last symbol 104, offset 1."},  // stray bits in the last character
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& [in, text] : bad) {
        auto r = decode_base64(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(r.error(), text) << in;
    }
}

TEST(ExportFiles, BinaryIsTrimmedDecodedAndWrittenToCertificates) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Blanks, CR and LF around the base64 are trimmed before decoding, and the bytes go to the
    // certificates folder.
    auto r = call(app, "write_binary_file", args({{"name", "dxcc.png"}, {"base64", "\r\n iVBORw0KGgo=\n"}}));
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_EQ(slurp(xdg.data() / "certificates" / "dxcc.png"), "\x89PNG\r\n\x1a\n");

    // A newline inside the data is not trimmed, so decoding fails at offset 4 and no file is made.
    auto inner = call(app, "write_binary_file", args({{"name", "b.png"}, {"base64", "iVBO\nRw0KGgo="}}));
    ASSERT_FALSE(inner.answer);
    EXPECT_EQ(inner.answer.error(), "Invalid symbol 10, offset 4.");
    EXPECT_FALSE(fs::exists(xdg.data() / "certificates" / "b.png"));

    // The name is judged before the data is looked at, and nothing is created.
    test::ScopedXdg fresh;
    // A bad name and bad data together report the name error.
    auto name = call(app, "write_binary_file", args({{"name", "../x.png"}, {"base64", "!!"}}));
    ASSERT_FALSE(name.answer);
    EXPECT_EQ(name.answer.error(), "invalid file name");
    // A good name with bad data reports the decoding error; the check that follows shows that
    // neither call created the certificates folder under fresh.
    auto data = call(app, "write_binary_file", args({{"name", "x.png"}, {"base64", "!!"}}));
    ASSERT_FALSE(data.answer);
    EXPECT_EQ(data.answer.error(), "Invalid symbol 33, offset 0.");
    EXPECT_FALSE(fs::exists(fresh.data() / "certificates"));
}

TEST(Links, AllowListIsParsedNotPrefixed) {
    const std::string site = std::string(kSiteDomain), mail = std::string(kMailDomain);
    const std::string donate = "https://" + std::string(kDonationHost) + std::string(kDonationPath);
    const std::string donate_www = "https://www." + std::string(kDonationHost) + std::string(kDonationPath);
    // Rules shown by the cases: lowercase https with the exact host, no user part, port or
    // trailing dot; paths under the allowed prefix, with no dot segments even when percent-encoded
    // or written with backslashes; no blanks or control characters; mailto with one address at
    // kMailDomain and only subject and body, each once, with whole escapes and no fragment.
    const std::pair<std::string, bool> cases[] = {
        {"https://www.qrz.com/db/W1AW", true},
        {"https://www.qrz.com/db/EA8%2FDL1ABC?x=1#top", true},
        {"https://" + site, true},
        {"https://www." + site + "/zor-ze-riruru/", true},
        {"https://" + site + "?ref=app", true},
        {donate, true},
        {donate_www + "/posts", true},
        {"mailto:info@" + mail, true},
        {"mailto:first.last+zr@" + mail + "?subject=Hello%20there&body=73", true},
        // scheme and host exactly, no user part, no port, no look-alike host
        {"HTTPS://www.qrz.com/db/W1AW", false},
        {"https://WWW.QRZ.COM/db/W1AW", false},
        {"http://www.qrz.com/db/W1AW", false},
        {"https://" + site + ".evil.net/", false},
        {"https://" + site + "@evil.net/", false},
        {"https://user@" + site + "/", false},
        {"https://" + site + ":8443/", false},
        {"https://" + site + "./", false},
        {"//" + site + "/", false},
        // a path under the allowed one
        {"https://www.qrz.com/", false},
        {"https://www.qrz.com/dbx/W1AW", false},
        {"https://www.qrz.com/db/../evil", false},
        {"https://www.qrz.com/db/%2E%2e/evil", false},
        {"https://www.qrz.com/db\\..\\evil", false},
        {donate + "evil", false},
        {"https://" + std::string(kDonationHost) + "/someone-else", false},
        // blanks and control characters anywhere
        {"https://www.qrz.com/db/W1 AW", false},
        {"https://www.qrz.com/db/W1AW\n", false},
        {"https://www.qrz.com/db/W1\tAW", false},
        {"https://www.qrz.com/db/W1AW\xc2\x85", false},
        // mail: one address at the maker's domain, only subject and body
        {"mailto:someone@evil.com", false},
        {"mailto:a@evil.com?cc=b@" + mail, false},
        {"mailto:a@evil.com,info@" + mail, false},
        {"mailto:@" + mail, false},
        {"mailto:info@" + mail + "?cc=a@evil.com", false},
        {"mailto:info@" + mail + "?subject=a&subject=b", false},
        {"mailto:info@" + mail + "?subject=a%0", false},
        {"mailto:info@" + mail + "#x", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(link_allowed(url), ok) << url;
}

TEST(Links, OpenLinkStartsTheDesktopOpenerOnlyForAllowedLinks) {
    HeadlessApp app;
    RecordLaunches rec;
    // An allowed link is passed to xdg-open as a single argument and answers null.
    auto ok = call(app, "open_link", args({{"url", "https://www.qrz.com/db/W1AW"}}));
    ASSERT_TRUE(ok.answer);
    EXPECT_TRUE(ok.answer->is_null());
    // A refused link answers the fixed text and launches nothing; the recorded calls hold only the
    // two launches that were allowed.
    auto no = call(app, "open_link", args({{"url", "https://www.qrz.com.evil.net/db/W1AW"}}));
    ASSERT_FALSE(no.answer);
    EXPECT_EQ(no.answer.error(), "That link is not allowed.");
    ASSERT_TRUE(call(app, "open_download_page").answer);
    EXPECT_EQ(rec.calls, (std::vector<std::vector<std::string>>{
                             {"xdg-open", "https://www.qrz.com/db/W1AW"},
                             {"xdg-open", "https://" + std::string(kSiteDomain) + "/zor-ze-riruru/"}}));
}

TEST(Links, LauncherFailureIsTheSystemText) {
    HeadlessApp app;
    // The launcher's error text is passed back unchanged as the command's error.
    RecordLaunches rec(std::unexpected(vx::os_error_text(ENOENT)));
    auto r = call(app, "open_download_page");
    ASSERT_FALSE(r.answer);
    EXPECT_EQ(r.answer.error(), vx::os_error_text(ENOENT));
}

TEST(Links, TheRealLauncherStartsAProgramWithoutAShell) {
    // set_launcher(nullptr) answers the launcher installed before it, which is put back at once so
    // that later tests use it.
    Launcher real = set_launcher(nullptr);
    set_launcher(real);
    Threads reapers;
    EXPECT_TRUE(real({"true"}, reapers));
    // The ";" string is taken as one program name and never read by a shell, so it fails with
    // ENOENT and the touch never runs.
    auto missing = real({"zr-no-such-program; touch /tmp/zr-pwned"}, reapers);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), vx::os_error_text(ENOENT));
    EXPECT_FALSE(fs::exists("/tmp/zr-pwned"));
    // Waits for the threads the launcher started, so the test leaves none running.
    reapers.join();
}

TEST(Folders, OpenLogFolderMakesTheBackupAndShowsItsFolder) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    RecordLaunches rec;
    // With no dir, the ADIF backup is created in the data folder holding just its header, and the
    // answer is its path.
    auto r = call(app, "open_log_folder");
    ASSERT_TRUE(r.answer) << r.answer.error();
    const fs::path backup = xdg.data() / "zor_ze_riruru.adi";
    EXPECT_EQ(r.answer->get<std::string>(), backup.string());
    EXPECT_EQ(slurp(backup), vx::adif_backup_header());
    auto other = xdg.root() / "adif";
    ASSERT_TRUE(call(app, "open_log_folder", args({{"dir", other.string()}})).answer);
    EXPECT_TRUE(fs::exists(other / "zor_ze_riruru.adi"));
    // Each launch opens the folder, not the backup file itself.
    EXPECT_EQ(rec.calls, (std::vector<std::vector<std::string>>{{"xdg-open", xdg.data().string()},
                                                                 {"xdg-open", other.string()}}));

    auto d = call(app, "open_data_dir");
    ASSERT_TRUE(d.answer);
    EXPECT_EQ(d.answer->get<std::string>(), xdg.data().string());
    // open_data_dir answers the data folder's path and adds no launch.
    EXPECT_EQ(rec.calls.size(), 2u) << "open_data_dir opens nothing";
}
