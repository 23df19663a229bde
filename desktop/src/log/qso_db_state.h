// The QSO log's shared state: the open store, its path, the import mark, the
// log file an import reads in pieces and the merges under way, created empty
// at start-up and reached by every command through `App::qso_db()`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log/log_files.h"
#include "vx/poison_mutex.h"
#include "vx/qso_store.h"

namespace zr {

// The store in use: its path, whether it is shared with a sibling program,
// which opening of a store in this run its connection is (from 1), so that a
// change mark of one connection is never taken for one of another, and which
// log of this run it is (from 1): a log file other than the one in use gets
// the next number, the one in use opened again keeps its own.
struct CurrentLog {
    std::string path;
    bool shared = false;
    std::uint64_t opening = 0;
    std::uint64_t log = 0;
};

// What this run knows of the mark an import keeps in the store while it
// runs: whether this run wrote one, whether the mark a former run left was
// asked for, and the log (CurrentLog::log) in which a merge in steps keeps
// its mark (0: none), so that a switch away from that log takes the mark with
// it: the switch ends the merge, and no connection to that log is left
// afterwards to take the mark away.
//
// `told`: the logs (by path) whose mark belongs to an import that has ended
// and been told to the operator, but could not be taken away then, because
// another program held the log's write lock. Each command on such a log
// tries again without waiting, until the mark is gone or a new import's mark
// has taken its place.
struct ImportMark {
    bool written = false;
    bool asked = false;
    std::uint64_t merge_log = 0;
    std::set<std::string> told;
};

// A merge of another store under way: the source's rows, read whole before
// the first is written, how far the merge has gone through them, and the
// contacts it has stored. Only the merge's steps, one after the other on the
// ordered worker, change it.
//
// A merge writes into one log: the one its first step finds (`log_number`,
// CurrentLog::log, 0 before that, and its `log` path). Not the one open when
// the merge is opened: that command runs on the pool, beside the ordered
// writes, so a switch of the log asked for before it may not have happened
// yet (and no store may be open yet at all); the first step runs in order
// after it, as the one-command merge does. A step that finds another log in
// use ends the merge: one file never lands in two logs. The same log opened
// again (a page that reloads opens the log in use at its start) is no other
// log: the merge goes on in it.
struct MergeSource {
    std::vector<vx::QsoRow> rows;
    std::size_t next = 0;
    std::int64_t stored = 0;
    std::uint64_t log_number = 0;
    std::string log;
};

// The merges opened and not yet ended, by number (from 1).
struct Merges {
    std::uint64_t last = 0;
    std::map<std::uint64_t, std::shared_ptr<MergeSource>> open;
};

struct QsoDb {
    // Lock order: conn before path before import_mark. `conn` is empty until
    // the first store command or qso_use_path; dropping a connection closes
    // its file. `path` is set after the connection, under the conn lock.
    vx::PoisonMutex<vx::Db> conn;
    vx::PoisonMutex<std::optional<CurrentLog>> path;
    vx::PoisonMutex<ImportMark> import_mark;
    // The log file an import is reading piece by piece; never held together
    // with another lock of these.
    vx::PoisonMutex<std::optional<LogFilePieces>> reading;
    // Never held together with another lock of these.
    vx::PoisonMutex<Merges> merges;
};

}  // namespace zr
