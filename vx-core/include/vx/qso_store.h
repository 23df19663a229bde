// The QSO store: every logged contact in one SQLite file, table `qso_log`.
// The same file format is shared with the sibling programs, so the store opens
// their files as they are and brings older tables up to the current columns.
// Every operation takes an open connection and answers its result or one
// error sentence (SQLite's own message where SQLite failed).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/qso_dto.h"

struct sqlite3;

namespace vx {

struct DbClose {
    void operator()(sqlite3* db) const;
};
// An open connection; dropping it closes the file.
using Db = std::unique_ptr<sqlite3, DbClose>;

struct QsoPage {
    std::int64_t total = 0;        // rows matching the search, regardless of paging
    std::vector<QsoRow> rows;      // the requested page, at most kMaxPage rows
};

// One worked-before group: call upper-cased, band as stored, the first four
// characters of the locator upper-cased, and the newest start time.
struct WorkedEntry {
    std::string call;
    std::string band;
    std::string grid4;
    std::int64_t time_ms = 0;

    bool operator==(const WorkedEntry&) const = default;
};

inline constexpr std::int64_t kMaxPage = 5000;
inline constexpr std::int64_t kMaxPrevious = 500;
// Listings (list_page, previous_qsos) carry at most this many characters of
// a text value: a row that holds a huge value lists quickly and can still be
// opened, changed or deleted.
inline constexpr std::int64_t kListedTextChars = 65536;

// Opens (creating when missing, with its folder) and migrates the store at
// `path`; "file:" URIs are honoured.
std::expected<Db, std::string> open_log(std::string_view path);

// Opens another program's SQLite file read only (never created; a name that
// starts with "file:" is a file name, not a URI). Failures read
// "{path}: {message}".
std::expected<Db, std::string> open_read_only(std::string_view path);

// One page of the contacts matching `search` (calls and names containing it,
// locators starting with it, a band equal to it), in the order of `sort`.
std::expected<QsoPage, std::string> list_page(sqlite3* db, std::string_view search, std::int64_t limit,
                                              std::int64_t offset, std::string_view sort, bool desc);

// Inserts unless a contact with the same call, band and start time exists;
// answers the new id or nullopt.
std::expected<std::optional<std::int64_t>, std::string> add_if_new(sqlite3* db, const QsoRow& row);
// Inserts unless at least max(nth, 1) contacts with the same call, band, start
// time and mode exist (an import adds a contact as often as its file holds it).
// A stored MFSK or PSK is the same mode as any submode of its family (FT4,
// PSK31), and the reverse: older imports stored such contacts by the family.
std::expected<std::optional<std::int64_t>, std::string> add_nth(sqlite3* db, const QsoRow& row, std::int64_t nth);

// One contact of a batch: with `nth`, added as by add_nth; without, as by add_if_new.
struct BatchItem {
    QsoRow row;
    std::optional<std::int64_t> nth;
};

// What a batch did: one answer per record stored or skipped, in order, and
// the error of the record after them when one failed.
struct BatchResult {
    std::vector<std::optional<std::int64_t>> ids;
    std::optional<std::string> error;
    // Whether the transaction was committed (with the import's mark, when given).
    bool committed = false;
};

// Adds the records in order in one transaction, each under its own duplicate
// rule, seeing the ones before it. A record that fails stops the batch: the
// records before it are committed, nothing after it is written. When the
// transaction as a whole fails (it cannot start or commit, or SQLite ends it),
// nothing of the batch stays and `ids` is empty.
// With `import_stored` (what the running import stored before this batch),
// the import's mark is set to that count plus the records this batch adds,
// in the same transaction: the mark and the rows it counts are committed or
// lost together. A mark that cannot be written loses the batch.
BatchResult add_batch(sqlite3* db, std::span<const BatchItem> items,
                      std::optional<std::int64_t> import_stored = std::nullopt);

// The mark a running import keeps in the store: how many contacts it has
// stored so far, or nullopt when no import left one.
std::expected<std::optional<std::int64_t>, std::string> import_mark(sqlite3* db);
// Takes the import's mark out of the store (its table goes with it, so a
// store shared with another program is left with its own tables only).
// Without `wait`, a write lock held by another connection fails it at once
// instead of after the connection's busy time-out.
std::expected<void, std::string> clear_import_mark(sqlite3* db, bool wait = true);

// Earlier contacts with `call` (trimmed, ASCII case ignored), newest first.
std::expected<std::vector<QsoRow>, std::string> previous_qsos(sqlite3* db, std::string_view call, std::int64_t limit);

std::expected<std::vector<WorkedEntry>, std::string> worked_summary(sqlite3* db);

// What this connection can tell of the store's changes: SQLite's data version
// (it moves when another connection, in this program or another, commits to
// the file) and the rows this connection has inserted, changed or deleted
// since it was opened. While one connection stays open, a mark equal to an
// earlier one of that connection means nothing was written in between.
struct ChangeMark {
    std::int64_t others = 0;
    std::int64_t own = 0;

    bool operator==(const ChangeMark&) const = default;
};
std::expected<ChangeMark, std::string> change_mark(sqlite3* db);

// Empties the table; answers the number of rows removed. Ids are never reused.
std::expected<std::uint64_t, std::string> clear_log(sqlite3* db);

// Changes one contact by id (its own call and locator stay as logged);
// answers whether a row was changed.
std::expected<bool, std::string> update_qso(sqlite3* db, const QsoRow& row);
std::expected<bool, std::string> delete_qso(sqlite3* db, std::int64_t id);

// Copies the contacts of the store file at `path` that the open store lacks
// (same call, band and start time) in one transaction; answers how many.
// The same as merge_rows of read_store_rows.
std::expected<std::uint64_t, std::string> import_log(sqlite3* db, std::string_view path);

// The contacts of another program's store file at `path` that a merge copies
// (call, grid, band, mode, frequency, time and reports; rows of foreign types
// left out), oldest first, ties by id. The file is opened read only and
// closed before this answers.
std::expected<std::vector<QsoRow>, std::string> read_store_rows(std::string_view path);

// One call of a merge in several, for the import's mark (see add_batch):
// `stored` is what the merge stored in the calls before this one.
struct MergeStep {
    std::int64_t stored = 0;
    bool last = false;
};

// Adds, in one transaction, each of `rows` that the open store lacks (same
// call, band and start time, the rows added before it included); answers how
// many. On failure nothing of `rows` stays. A merge in several calls, each
// over the next rows in order, adds what one call over all of them adds.
// With `step`, the same transaction sets the import's mark to `stored` plus
// the rows added, or, in the last step, takes the mark away: the mark and the
// rows it counts are committed or lost together.
std::expected<std::uint64_t, std::string> merge_rows(sqlite3* db, std::span<const QsoRow> rows,
                                                     std::optional<MergeStep> step = std::nullopt);

// The whole store as ADIF text, oldest first. The text is valid UTF-8:
// stored bytes that are not are written with U+FFFD in their place, and
// each field's length counts the value as written.
std::expected<std::string, std::string> export_adif(sqlite3* db);

}  // namespace vx
