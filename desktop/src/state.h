// The three shared state objects, created empty at start-up and handed to
// every command that names them. Their contents belong to the radio, QSO-log
// and cluster modules; here they are only as much as start-up needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cat.h"
#include "vx/poison_mutex.h"

struct sqlite3;

namespace zr {

// The store in use: its path and whether it is shared with a sibling program.
struct CurrentLog {
    std::string path;
    bool shared = false;
};

struct QsoDb {
    // Lock order: conn before path.
    vx::PoisonMutex<sqlite3*> conn{nullptr};
    vx::PoisonMutex<std::optional<CurrentLog>> path;
};

struct ClusterSpot {
    std::uint64_t seq = 0;
    std::string spotter;
    double freq_khz = 0;
    std::string dx_call;
    std::string comment;
    std::string time_utc;
    std::string source;
    std::uint64_t got_ms = 0;
};

struct ClusterShared {
    std::deque<ClusterSpot> spots;
    std::map<std::string, std::string> status;
    std::uint64_t seq = 0;
};

class ClusterConnection;  // one node's reader thread

struct Cluster {
    std::shared_ptr<vx::PoisonMutex<ClusterShared>> shared = std::make_shared<vx::PoisonMutex<ClusterShared>>();
    vx::PoisonMutex<std::map<std::string, std::shared_ptr<ClusterConnection>>> connections;
};

}  // namespace zr
