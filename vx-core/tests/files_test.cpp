#include "test_files.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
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
