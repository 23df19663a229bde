// The QSO log's shared state: the open store, its path and the import mark,
// created empty at start-up and reached by every command
// through `App::qso_db()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vx/poison_mutex.h"
#include "vx/qso_store.h"

namespace zr {

// The store in use: its path and whether it is shared with a sibling program.
struct CurrentLog {
    std::string path;
    bool shared = false;
};

// The mark an import leaves while it runs (qso_db.cpp): whether this run
// wrote one, and whether the mark a former run left was asked for.
struct ImportMark {
    bool written = false;
    bool asked = false;
};

struct QsoDb {
    // Lock order: conn before path before import_mark. `conn` is empty until
    // the first store command or qso_use_path; dropping a connection closes
    // its file.
    vx::PoisonMutex<vx::Db> conn;
    vx::PoisonMutex<std::optional<CurrentLog>> path;
    vx::PoisonMutex<ImportMark> import_mark;
};

}  // namespace zr
