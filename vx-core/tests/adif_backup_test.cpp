#include "test_files.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vx/adif_backup.h"

namespace fs = std::filesystem;

namespace {

using zr_test::slurp;
fs::path fresh_dir(const char* name) {
    auto d = fs::temp_directory_path() / (std::string("zr-adif-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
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
    ASSERT_TRUE(vx::append_adif_record(*p, "  <CALL:4>W1AW<EOR>\r\n  "));
    ASSERT_TRUE(vx::ensure_adif_log_in(dir));  // existing file: no second header
    ASSERT_TRUE(vx::append_adif_record(*p, "<CALL:5>K1ABC<EOR>"));
    EXPECT_EQ(slurp(*p), header + "<CALL:4>W1AW<EOR>\n<CALL:5>K1ABC<EOR>\n");
    fs::remove_all(dir);
}

TEST(AdifBackup, ExistingEmptyFileGetsNoHeader) {
    auto dir = fresh_dir("b");
    std::ofstream(dir / "zor_ze_riruru.adi").close();
    ASSERT_TRUE(vx::ensure_adif_log_in(dir));
    EXPECT_EQ(slurp(dir / "zor_ze_riruru.adi"), "");
    fs::remove_all(dir);
}

TEST(AdifBackup, MissingFolderIsAnOsError) {
    auto r = vx::ensure_adif_log_in("/nonexistent-zr-folder/x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
}
