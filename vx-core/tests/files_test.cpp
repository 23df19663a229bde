#include "test_files.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vx/files.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name) {
    auto d = fs::temp_directory_path() / (std::string("zr-files-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace

TEST(ReadFileBytes, EachKindOfFileWithAndWithoutLinksAndABound) {
    const auto dir = fresh_dir("read");
    std::ofstream(dir / "plain", std::ios::binary) << "12345";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain", dir / "to-plain");
    fs::create_symlink("/dev/zero", dir / "to-zero");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path file;
        bool follow;
        std::size_t most;
        std::optional<std::string> bytes;  // or the errno below
        int error = 0;
    };
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {dir / "plain", true, all, "12345"},
        {dir / "plain", false, all, "12345"},
        {dir / "plain", false, 5, "12345"},
        {dir / "plain", false, 4, std::nullopt, EFBIG},
        {dir / "to-plain", true, all, "12345"},
        {dir / "to-plain", false, all, std::nullopt, ELOOP},
        // Neither waits for a writer nor reads a device without end.
        {dir / "fifo", false, all, std::nullopt, EINVAL},
        {"/dev/zero", false, all, std::nullopt, EINVAL},
        {dir / "to-zero", false, all, std::nullopt, ELOOP},
        {"/dev/zero", true, 100'000, std::nullopt, EFBIG},
        {dir / "folder", false, all, std::nullopt, EISDIR},
        {dir / "none", false, all, std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        auto got = vx::read_file_bytes(c.file, c.follow, c.most);
        const std::string what = c.file.string() + (c.follow ? " followed" : "") + " most " + std::to_string(c.most);
        if (c.bytes) {
            ASSERT_TRUE(got) << what << ": errno " << got.error();
            EXPECT_EQ(*got, *c.bytes) << what;
        } else {
            ASSERT_FALSE(got) << what;
            EXPECT_EQ(got.error(), c.error) << what;
        }
    }
    fs::remove_all(dir);
}

// A write killed part-way leaves its temporary file. The next write into the
// folder removes those of processes that have ended, and only those: plain
// files of exactly that name form.
TEST(ReplaceFile, RemovesTheTemporaryFilesOfEndedProcessesAndNothingElse) {
    const auto dir = fresh_dir("replace");
    // A process that has ended: a child, waited for.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    std::ofstream(dir / "outside") << "not ours";
    enum Kind { Plain, Link, Folder };
    struct Case {
        std::string name;
        Kind kind;
        bool kept;
    };
    const Case cases[] = {
        {".zr-" + dead + "-0.tmp", Plain, false},
        {".zr-" + dead + "-17.tmp", Plain, false},
        // Processes that run may be writing theirs: this one, its parent.
        {".zr-" + std::to_string(::getpid()) + "-900.tmp", Plain, true},
        {".zr-" + std::to_string(::getppid()) + "-0.tmp", Plain, true},
        // Other names.
        {".zr-" + dead + "-0.tmp.bak", Plain, true},
        {"x.zr-" + dead + "-0.tmp", Plain, true},
        {".zr-" + dead + ".tmp", Plain, true},
        {".zr-" + dead + "-0-1.tmp", Plain, true},
        {".zr-0" + dead + "-0.tmp", Plain, true},
        {".zr-" + dead + "-00.tmp", Plain, true},
        {".zr-+" + dead + "-0.tmp", Plain, true},
        {".zr-" + dead + "-0.TMP", Plain, true},
        {".zr-0-0.tmp", Plain, true},
        {".zr-99999999999-0.tmp", Plain, true},
        {".zr--0.tmp", Plain, true},
        // A link is not followed, nor taken away; a folder is left.
        {".zr-" + dead + "-1.tmp", Link, true},
        {".zr-" + dead + "-2.tmp", Folder, true},
    };
    for (const auto& c : cases) {
        if (c.kind == Plain) std::ofstream(dir / c.name) << "left";
        if (c.kind == Link) fs::create_symlink(dir / "outside", dir / c.name);
        if (c.kind == Folder) fs::create_directory(dir / c.name);
    }
    ASSERT_TRUE(vx::replace_file(dir / "export.adi", "whole"));
    EXPECT_EQ(zr_test::slurp(dir / "export.adi"), "whole");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), c.kept) << c.name;
    EXPECT_EQ(zr_test::slurp(dir / "outside"), "not ours");
    fs::remove_all(dir);
}
