// Programs started and left to run on their own: the owner's thread reaps
// them once they end, and closing the owner leaves a running one alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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
