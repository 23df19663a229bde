#include "app/app_info.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "vx/poison_mutex.h"
#include "vx/text.h"

namespace zr {

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::uint64_t to_u64(std::string_view s) {
    std::uint64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Splits on blanks.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\n') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The JSON number of a 32-bit float, spelled as its shortest text.
Json f32_json(float x) {
    double d = 0;
    std::string t = vx::f32_text(x);
    std::from_chars(t.data(), t.data() + t.size(), d);
    return Json(d);
}

}  // namespace

SysSample SysSampler::refresh() {
    SysSample s;
    // Processor: the aggregate "cpu" line and the count of "cpuN" lines.
    std::string stat = read_text(proc_ + "/stat");
    std::istringstream lines(stat);
    std::string line;
    std::uint64_t total = 0, idle = 0;
    unsigned cpus = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("cpu", 0) != 0) continue;
        auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "cpu") {
            for (std::size_t k = 1; k < w.size() && k <= 8; ++k) total += to_u64(w[k]);
            if (w.size() > 5) idle = to_u64(w[4]) + to_u64(w[5]);  // idle + iowait
        } else {
            ++cpus;
        }
    }
    if (cpus) cpus_ = cpus;
    std::uint64_t dt = total - last_total_, di = idle - last_idle_;
    if (last_total_ != 0 && total > last_total_ && dt >= di)
        s.cpu = static_cast<float>(100.0 * static_cast<double>(dt - di) / static_cast<double>(dt));

    // Memory in bytes.
    std::istringstream mem(read_text(proc_ + "/meminfo"));
    std::uint64_t mem_total = 0, mem_avail = 0;
    while (std::getline(mem, line)) {
        auto w = words(line);
        if (w.size() < 2) continue;
        if (w[0] == "MemTotal:") mem_total = to_u64(w[1]) * 1024;
        if (w[0] == "MemAvailable:") mem_avail = to_u64(w[1]) * 1024;
    }
    s.mem_total = mem_total;
    s.mem_used = mem_total >= mem_avail ? mem_total - mem_avail : 0;

    // Own process: utime + stime (fields 14 and 15, after the command name) and resident set.
    std::string pstat = read_text(proc_ + "/self/stat");
    std::uint64_t proc_ticks = 0;
    if (auto close = pstat.rfind(')'); close != std::string::npos) {
        auto w = words(std::string_view(pstat).substr(close + 1));
        // w[0] is field 3 (state); utime is field 14 -> w[11], stime w[12].
        if (w.size() > 12) proc_ticks = to_u64(w[11]) + to_u64(w[12]);
    }
    std::string statm_text = read_text(proc_ + "/self/statm");
    auto statm = words(statm_text);
    if (statm.size() > 1) s.app_mem = to_u64(statm[1]) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Machine ticks cover all processors: the process's share of them is its
    // load in percent of the whole machine.
    if (last_total_ != 0 && dt > 0 && proc_ticks >= last_proc_)
        s.app_cpu = static_cast<float>(100.0 * static_cast<double>(proc_ticks - last_proc_) / static_cast<double>(dt));

    last_total_ = total;
    last_idle_ = idle;
    last_proc_ = proc_ticks;
    return s;
}

Answer cmd_app_info(App&, const Args&) {
    unsigned n = std::thread::hardware_concurrency();
    Json j;  // keys in alphabetical order
    j["core"] = "vx-core";
    j["name"] = kProductName;
    j["threads"] = n == 0 ? 1u : n;
    j["version"] = kVersion;
    return j;
}

Answer cmd_sys_stats(App&, const Args&) {
    static vx::PoisonMutex<SysSampler>* sampler = new vx::PoisonMutex<SysSampler>();  // made once, never reset
    SysSample s;
    {
        auto g = sampler->lock();
        if (!g) return std::unexpected(g.error());
        s = (*g)->refresh();
    }
    Json j;  // declared order
    j["cpu"] = f32_json(s.cpu);
    j["mem_used"] = s.mem_used;
    j["mem_total"] = s.mem_total;
    j["app_cpu"] = f32_json(s.app_cpu);
    j["app_mem"] = s.app_mem;
    return j;
}

}  // namespace zr
