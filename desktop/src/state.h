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

#include "cluster.h"
#include "vx/poison_mutex.h"

struct sqlite3;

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
    // Lock order: conn before path.
    vx::PoisonMutex<sqlite3*> conn{nullptr};
    vx::PoisonMutex<std::optional<CurrentLog>> path;
};

}  // namespace zr
