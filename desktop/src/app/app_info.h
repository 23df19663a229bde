// Facts about the program and the present load of the machine.
#pragma once

#include "cmd/command.h"

namespace zr {

Answer cmd_app_info(App& app, const Args& args);
Answer cmd_sys_stats(App& app, const Args& args);

// One reading of the machine and of this process, from /proc.
struct SysSample {
    float cpu = 0;
    std::uint64_t mem_used = 0;
    std::uint64_t mem_total = 0;
    float app_cpu = 0;
    std::uint64_t app_mem = 0;
};

// Keeps the previous counters so that processor loads cover the interval
// since the last refresh. `proc` is the /proc folder (a fixture in tests).
class SysSampler {
public:
    explicit SysSampler(std::string proc = "/proc") : proc_(std::move(proc)) {}
    SysSample refresh();

private:
    std::string proc_;
    std::uint64_t last_total_ = 0, last_idle_ = 0, last_proc_ = 0;
    unsigned cpus_ = 0;
};

}  // namespace zr
