#include "test_files.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include <sys/inotify.h>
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

// The number in the name of the temporary file replace_file takes next: one
// more than in the name of a write's own, as the kernel reports its creation.
unsigned next_temp_number() {
    const auto dir = fresh_dir("probe");
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(in, 0) << "inotify: errno " << errno;
    EXPECT_GE(::inotify_add_watch(in, dir.c_str(), IN_CREATE), 0);
    EXPECT_TRUE(vx::replace_file(dir / "probe", "x"));
    const std::string prefix = ".zr-" + std::to_string(::getpid()) + "-";
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(in, events, sizeof events);
    ::close(in);
    fs::remove_all(dir);
    for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        std::string_view name = e->len ? e->name : "";
        if (!name.starts_with(prefix)) continue;
        return static_cast<unsigned>(std::stoul(std::string(name.substr(prefix.size())))) + 1;
    }
    ADD_FAILURE() << "no temporary file seen";
    return 0;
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
// files of exactly that name form. One left by an earlier process of this
// process's id is this process's to keep, even under the very names its next
// writes would take: the write takes another.
TEST(ReplaceFile, RemovesTheTemporaryFilesOfEndedProcessesAndNothingElse) {
    const auto dir = fresh_dir("replace");
    const unsigned next = next_temp_number();
    const auto ours = [](unsigned n) { return ".zr-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"; };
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
        // Under this process's id, the names of its next five writes.
        {ours(next), Plain, true},
        {ours(next + 1), Plain, true},
        {ours(next + 2), Plain, true},
        {ours(next + 3), Plain, true},
        {ours(next + 4), Plain, true},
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
    auto written = vx::replace_file(dir / "export.adi", "whole");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(zr_test::slurp(dir / "export.adi"), "whole");
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), c.kept) << c.name;
        if (c.kept && c.kind == Plain) {
            EXPECT_EQ(zr_test::slurp(dir / c.name), "left") << c.name;
        }
    }
    EXPECT_EQ(zr_test::slurp(dir / "outside"), "not ours");
    fs::remove_all(dir);
}
