// Programs started and left to run on their own: the owner's thread reaps
// them once they end, and closing the owner leaves a running one alone. A
// yes-or-no question asked of a program that may never answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <sys/wait.h>

#include "sys/child_run.h"
#include "vx/errors.h"

using namespace zr;

TEST(StartDetached, TheOwnersThreadReapsTheProgramOnceItEnds) {
    Threads reapers;
    auto pid = start_detached({"true"}, reapers);
    ASSERT_TRUE(pid) << pid.error();
    reapers.join();
    errno = 0;
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1) << "the program was left a zombie";
    EXPECT_EQ(errno, ECHILD);

    auto missing = start_detached({"zr-no-such-program"}, reapers);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), vx::os_error_text(ENOENT));
}

TEST(StartDetached, ClosingTheOwnerLeavesARunningProgramToTheSystem) {
    Threads reapers;
    auto pid = start_detached({"sleep", "30"}, reapers);
    ASSERT_TRUE(pid) << pid.error();
    reapers.stop_and_join();
    EXPECT_EQ(::kill(*pid, 0), 0) << "the program was ended with its owner";
    ::kill(*pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(*pid, &status, 0), *pid) << "the program was reaped without having ended";
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(ChildSucceeds, OnlyAnExitWithZeroInTimeIsYesAndOneThatNeverAnswersIsEnded) {
    const auto pid_file =
        std::filesystem::temp_directory_path() / ("zr-child-succeeds-" + std::to_string(::getpid()));
    struct Case {
        std::vector<std::string> argv;
        bool yes;
    };
    const Case cases[] = {
        {{"true"}, true},
        {{"false"}, false},
        {{"sh", "-c", "kill -9 $$"}, false},
        {{"zr-no-such-program"}, false},
        // Never answers, with its outputs open and closed.
        {{"sh", "-c", "echo $$ > " + pid_file.string() + "; exec sleep 60"}, false},
        {{"sh", "-c", "echo $$ > " + pid_file.string() + "; exec sleep 60 >&- 2>&-"}, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(pid_file);
        EXPECT_EQ(child_succeeds(c.argv, std::chrono::milliseconds(500)), c.yes) << c.argv.back();
        // One that was still running at the limit was ended and reaped.
        pid_t pid = 0;
        if (std::ifstream(pid_file) >> pid) {
            errno = 0;
            EXPECT_EQ(::kill(pid, 0), -1) << c.argv.back();
            EXPECT_EQ(errno, ESRCH) << c.argv.back();
        }
    }
    std::filesystem::remove(pid_file);
}
