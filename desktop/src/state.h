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
#include "cluster.h"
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

}  // namespace zr
