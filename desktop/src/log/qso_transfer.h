// The QSO log's transfer roads: imports in batches with their mark in the
// store, a log file read in pieces, merges of another store (in steps, or as
// one job), the whole log's ADIF export, and reading a log file for import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/command.h"

struct sqlite3;

namespace zr {

struct CurrentLog;
struct QsoDb;

// Adds a list of records ("items", each {qso, nth} as `add_command` takes
// them) in one transaction. Answers {ids, error}: per record what
// `add_command` answers, up to the first record that fails, and that
// record's error (its argument errors read as `add_command`'s own). With
// "import_stored" (what the import sending the batch stored before it), the
// import's new count is kept as its mark in the store, in the batch's own
// transaction, until qso_import_end.
Answer cmd_qso_add_batch(App& app, const Args& args, std::string_view add_command);
// The import has ended: its mark goes, and the file it read is closed. The
// page has told what the import stored, so a mark that another program's
// write lock keeps in the store now is never told again: it goes at the
// next command on that log that finds the lock free.
Answer cmd_qso_import_end(App& app, const Args& args);
// The number of contacts stored by an import that a former run left
// unfinished (its mark in the open store), or null; answered once per run,
// and the mark goes.
Answer cmd_qso_import_cut_short(App& app, const Args& args);
// Opens a log file {path} for reading in pieces (LogFilePieces), in place of
// the one open before; answers null.
Answer cmd_log_file_open(App& app, const Args& args);
// The next piece of the open log file as raw bytes (at most kLogPieceBytes),
// empty at its end, when the file is closed. Read through the program's
// scheme, not the web channel: the bytes are no JSON.
Answer cmd_log_file_piece(App& app, const Args& args);
inline constexpr std::size_t kLogPieceBytes = 256 << 10;
Answer cmd_qso_adif(App& app, const Args& args);
// Writes the whole store as ADIF (the text qso_adif answers) into the export
// file {name}, as write_text_file writes one without a folder; answers the
// file's path. The text never leaves the core.
Answer cmd_qso_export_adif(App& app, const Args& args);
// Merges the store at {path?} (the dashboard's log when none is given) into
// the open one as one job and answers the number added. The page merges in
// the steps below instead, so that other writes go on between them.
Answer cmd_qso_import_dashboard(App& app, const Args& args);
// A merge of another store into the open one, in steps: qso_merge_open
// {path?} reads the store at `path` (the dashboard's log when none is given)
// and answers {merge, total}: the merge's number and the rows read;
// qso_merge_batch {merge} then adds the next kMergeBatch of them that the open
// store lacks, in one transaction, and answers {added, merged, total}: those
// added by this step, the rows gone through so far, and all rows. The merge
// ends after its last rows, or when a step fails (the steps before it stay).
// It writes into the log its first step finds open: once another log is open
// (qso_use_path), its next step fails, saying how many contacts went into
// that first log, and writes nothing; the log in use opened again is no
// other log. While it runs, each step keeps the merge's count as the
// import's mark in that store, as an import's batches do
// (qso_import_cut_short); the merge's end, whichever way, and a switch to
// another log take the mark away (as qso_import_end does, when another
// program holds the write lock).
Answer cmd_qso_merge_open(App& app, const Args& args);
Answer cmd_qso_merge_batch(App& app, const Args& args);
// Rows of a merge step: short enough that a contact logged meanwhile waits
// at most about a sixth of a second on the ordered worker (73 to 155 ms behind
// the steps of a merge of 100,000 rows).
inline constexpr std::size_t kMergeBatch = 2000;
// Merges kept open at once; opening another lets the oldest go (a page that
// went away in the middle of one leaves it behind).
inline constexpr std::size_t kOpenMerges = 4;
Answer cmd_read_log_file(App& app, const Args& args);
// The log `leaving` is about to be let go for another (qso_use_path, the
// conn lock held): a merge in steps that keeps its mark there has ended, so
// the mark goes now, while a connection to that store is still open; so does
// a mark told already, if the lock allows.
void leave_merge_mark(QsoDb& q, sqlite3* db, const CurrentLog& leaving);

}  // namespace zr
