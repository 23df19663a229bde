// Runs a helper program to its end: an argument list (no shell), bytes fed to
// its standard input, both outputs captured up to a cap, and a time-out after
// which the child is killed by its pid.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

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

}  // namespace zr
