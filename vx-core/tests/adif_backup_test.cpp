/*
 * Checks the ADIF backup log: ensure_adif_log_in creates or opens the log file in a folder, and
 * append_adif_record adds one record per line. Each test works in its own temporary folder from
 * fresh_dir. FileSizeLimit makes writes fail partway, and the tests then check through slurp and
 * record_lines that the file holds only the header and whole records. Failures are checked by
 * their message text, which ends in the OS error number. The last test checks that both files get
 * mode 0600 under a umask of 022.
 */
#include "test_files.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "vx/adif_backup.h"
#include "vx/services.h"

namespace fs = std::filesystem;

namespace {

using zr_test::FileSizeLimit;
using zr_test::slurp;
// Names the folder after the test and the process id, so concurrent runs of the suite never share
// it. Removing it first drops whatever a run that crashed earlier left behind.
fs::path fresh_dir(const char* name) {
    auto d = fs::temp_directory_path() / (std::string("zr-adif-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
// The lines of the file after its header; every one must be one whole record.
std::vector<std::string> record_lines(const fs::path& p) {
    std::string text = slurp(p);
    // ASSERT macros need a function that returns void, so the header is checked with EXPECT and
    // the lines are still returned to the caller's checks.
    EXPECT_EQ(text.substr(0, vx::adif_backup_header().size()), vx::adif_backup_header());
    std::vector<std::string> lines;
    std::istringstream in(text.substr(vx::adif_backup_header().size()));
    // getline drops each line feed but still returns a last line that lacks one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(AdifBackup, HeaderIsWrittenOnceAndRecordsAppendOneLineEach) {
    auto dir = fresh_dir("a");
    const std::string header = "ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n";
    EXPECT_EQ(vx::adif_backup_header(), header);
    auto p = vx::ensure_adif_log_in(dir);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, dir / "zor_ze_riruru.adi");
    EXPECT_EQ(slurp(*p), header);
    // The record is given with blanks around it and a CR LF. The expected contents below show it
    // trimmed and ended by a single line feed.
    ASSERT_TRUE(vx::append_adif_record(*p, "  <CALL:4>W1AW<EOR>\r\n  "));
    ASSERT_TRUE(vx::ensure_adif_log_in(dir));  // existing file: no second header
    ASSERT_TRUE(vx::append_adif_record(*p, "<CALL:5>K1ABC<EOR>"));
    EXPECT_EQ(slurp(*p), header + "<CALL:4>W1AW<EOR>\n<CALL:5>K1ABC<EOR>\n");
    fs::remove_all(dir);
}

TEST(AdifBackup, ExistingEmptyFileGetsNoHeader) {
    auto dir = fresh_dir("b");
    // An empty file that already exists counts as existing, so it is left empty rather than given
    // a header.
    std::ofstream(dir / "zor_ze_riruru.adi").close();
    ASSERT_TRUE(vx::ensure_adif_log_in(dir));
    EXPECT_EQ(slurp(dir / "zor_ze_riruru.adi"), "");
    fs::remove_all(dir);
}

TEST(AdifBackup, MissingFolderIsAnOsError) {
    // The parent folder is absent, so the error text carries OS error 2.
    auto r = vx::ensure_adif_log_in("/nonexistent-zr-folder/x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
}

TEST(AdifBackup, AFailedAppendIsCutBackSoEveryRecordStaysWhole) {
    auto dir = fresh_dir("full");
    auto p = vx::ensure_adif_log_in(dir);
    ASSERT_TRUE(p);
    ASSERT_TRUE(vx::append_adif_record(*p, "<CALL:5>DL1VV<BAND:3>20m<EOR>"));
    const auto before = fs::file_size(*p);
    {
        // Room for half of the next record only.
        FileSizeLimit full(before + 10);
        auto r = vx::append_adif_record(*p, "<CALL:5>DJ1RR<BAND:3>40m<EOR>");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "File too large (os error 27)");
        // The bytes that did get written are removed again, so the size is back to before.
        EXPECT_EQ(fs::file_size(*p), before);
        // Each failure is answered again, and taken back again.
        EXPECT_FALSE(vx::append_adif_record(*p, "<CALL:5>OK1XX<BAND:3>15m<EOR>"));
        EXPECT_EQ(fs::file_size(*p), before);
    }
    // Space is back: the next contact starts on its own line.
    ASSERT_TRUE(vx::append_adif_record(*p, "<CALL:5>G4ABC<BAND:3>10m<EOR>"));
    // Only the two successful records remain; neither failed append leaves part of a line.
    auto lines = record_lines(*p);
    ASSERT_EQ(lines.size(), 2u);
    const char* calls[] = {"DL1VV", "G4ABC"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].ends_with("<EOR>")) << lines[i];
        // Parsing each line on its own shows that it holds exactly one complete record with the
        // right call.
        auto recs = vx::parse_adif_records(lines[i]);
        ASSERT_EQ(recs.size(), 1u) << lines[i];
        EXPECT_EQ(recs[0].call, calls[i]);
    }
    fs::remove_all(dir);
}

TEST(AdifBackup, ALastLineWithoutItsLineFeedIsNotContinued) {
    // A file whose last record was cut short before this program could take
    // it back (a crash, a power cut): the next record starts a line of its own.
    auto dir = fresh_dir("cut");
    auto p = vx::ensure_adif_log_in(dir);
    ASSERT_TRUE(p);
    {
        std::ofstream out(*p, std::ios::app | std::ios::binary);
        // A record fragment with no line feed, as a write cut short would leave it.
        out << "<CALL:5>DL1VV <Q";
    }
    ASSERT_TRUE(vx::append_adif_record(*p, "<CALL:5>DJ1RR<EOR>"));
    // The fragment stays as it is, closed by a line feed before the new record.
    EXPECT_EQ(slurp(*p), vx::adif_backup_header() + "<CALL:5>DL1VV <Q\n<CALL:5>DJ1RR<EOR>\n");
    fs::remove_all(dir);
}

TEST(AdifBackup, AHeaderThatCannotBeWrittenLeavesNoFile) {
    auto dir = fresh_dir("hdr");
    {
        // 20 bytes are fewer than the header needs, so creating the log fails partway.
        FileSizeLimit full(20);
        EXPECT_EQ(vx::ensure_adif_log_in(dir).error(), "File too large (os error 27)");
    }
    // The partly written file is removed rather than left with a cut header.
    EXPECT_FALSE(fs::exists(dir / "zor_ze_riruru.adi"));
    // The next try writes the whole header.
    auto p = vx::ensure_adif_log_in(dir);
    ASSERT_TRUE(p);
    EXPECT_EQ(slurp(*p), vx::adif_backup_header());
    fs::remove_all(dir);
}

TEST(AdifBackup, TheFileIsTheOperatorsOnly) {
    auto dir = fresh_dir("mode");
    // Under umask 022 a file could still be readable by group and others; the check below expects
    // 0600 regardless.
    mode_t old = ::umask(022);
    auto p = vx::ensure_adif_log_in(dir);
    ASSERT_TRUE(p);
    // Appending to a file that does not exist yet creates it, and it must get the same mode.
    ASSERT_TRUE(vx::append_adif_record(dir / "other.adi", "<CALL:4>W1AW<EOR>"));
    ::umask(old);
    for (const auto& f : {*p, dir / "other.adi"}) {
        struct stat st;
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // Only the owner's read and write bits may be set.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    fs::remove_all(dir);
}
