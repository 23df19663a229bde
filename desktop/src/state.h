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

#include "vx/poison_mutex.h"
#include "vx/qso_store.h"

namespace zr {

// The radio status; all false, zero or empty without a radio.
struct RigStatus {
    bool connected = false;
    bool online = false;
    bool tx = false;
    std::uint64_t freq_hz = 0;
    std::string mode;
    std::string name;
    std::string detail;
};

class Rig;  // one radio back end

struct RigSlot {
    std::shared_ptr<Rig> rig;
    std::shared_ptr<std::atomic<bool>> stop;
};

struct Cat {
    std::shared_ptr<vx::PoisonMutex<std::optional<RigSlot>>> rig =
        std::make_shared<vx::PoisonMutex<std::optional<RigSlot>>>();
    std::shared_ptr<vx::PoisonMutex<RigStatus>> status = std::make_shared<vx::PoisonMutex<RigStatus>>();
};

// The store in use: its path and whether it is shared with a sibling program.
struct CurrentLog {
    std::string path;
    bool shared = false;
};

struct QsoDb {
    // Lock order: conn before path. `conn` is empty until the first store
    // command or qso_use_path; dropping a connection closes its file.
    vx::PoisonMutex<vx::Db> conn;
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
