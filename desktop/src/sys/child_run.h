// Helper programs: one run to its end (an argument list, no shell, bytes fed
// to its standard input, both outputs captured up to a cap, and a time-out
// after which the child is killed by its pid), one that keeps running
// beside the program and talks over its standard input and output, or one
// started and left to run on its own (the desktop's opener).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <sys/types.h>

#include "sys/threads.h"

namespace zr {

struct ChildResult {
    int exit_code = -1;      // -1 when it ended by a signal
    bool timed_out = false;  // killed after the time-out
    bool truncated = false;  // an output reached its cap; the rest was dropped
    std::string out;
    std::string err;
};

// `argv[0]` is looked up on PATH. Fails only when the program cannot be
// started, with the system's error text.
std::expected<ChildResult, std::string> run_child(const std::vector<std::string>& argv, const std::string& input,
                                                  std::chrono::milliseconds timeout,
                                                  std::size_t max_out = 64u << 20);

// Whether `argv` ends within `limit` with exit code 0: a yes-or-no question
// asked of a helper that may never answer. A program that cannot be started,
// fails, ends by a signal or is still running at the limit (then killed by
// its pid) answers no.
bool child_succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Starts a program that is not waited for (`argv[0]` looked up on PATH, no
// shell), its standard input /dev/null and its outputs this program's. A
// thread of `reapers` reaps it once it has ended, so that no zombie stays;
// stopping `reapers` leaves a program still running to the system. The pid,
// or the system's error text when the program cannot be started.
std::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv, Threads& reapers);

// A helper program that keeps running: started with an argument list
// (`argv[0]` looked up on PATH), its standard input a socket (so a write to
// a child that has gone fails instead of raising SIGPIPE), its standard
// output a pipe, its standard error discarded. It is always ended by its
// pid: destroying a child that is still running kills it.
class ChildProcess {
public:
    // Fails only when the program cannot be started, with the system's text.
    static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv);

    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Hand the writing end of its standard input and the reading end of its
    // standard output on; the caller closes them.
    int take_stdin();
    int take_stdout();

    // Waits up to `limit` for the child to end; true once it has ended.
    bool wait_for(std::chrono::milliseconds limit);
    // Kills the child by its pid, then waits up to `limit`; true once it
    // has ended.
    bool kill_and_wait(std::chrono::milliseconds limit);

private:
    ChildProcess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
    void release();

    pid_t pid_ = -1;  // -1 once reaped
    int in_ = -1;
    int out_ = -1;
};

}  // namespace zr
