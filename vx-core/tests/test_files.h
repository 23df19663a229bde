// File helpers for the tests of the core and of the program.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zr_test {

// The whole file as bytes ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes writes past `limit` bytes fail for the life of the object, as a full
// disk does: a write that crosses the limit stores only its first part, the
// next one fails (EFBIG, with SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

#ifdef ZR_FIXTURES
// A recorded fixture of tests/fixtures (path relative to it), as bytes. A
// missing or unreadable file throws, so a test cannot pass on an empty string.
inline std::string fixture(const std::string& rel) {
    const std::filesystem::path p = std::filesystem::path(ZR_FIXTURES) / rel;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("missing test fixture " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read test fixture " + p.string());
    return ss.str();
}
#endif

// Builds a fixture with the sqlite3 command-line program (argument list, no shell).
inline void sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    std::string file = db.string();
    std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>("-bail"), file.data(),
                               const_cast<char*>(sql.c_str()), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ), 0) << "sqlite3 not installed";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql;
}

}  // namespace zr_test
