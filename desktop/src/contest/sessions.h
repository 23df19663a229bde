// The contest sessions on disk: one JSON file per session in
// <application data>/contests/sessions, each replaced whole (temporary file,
// flush, rename) on every change, so that a contact the page calls logged is
// on disk. The page owns the session's shape; these commands keep the files.
#pragma once

#include <string_view>

#include "cmd/command.h"

namespace zr {

// A session id usable as a file name: 1 to 100 of A-Z, a-z, 0-9, "_" and "-".
bool valid_session_id(std::string_view id);

// { sessions: [{ file, text }], kept: [path] }: the text of every session
// file, read without following links; one that is not UTF-8 JSON holding an
// object, or whose name is no session id, is renamed "<file>.damaged-<UTC
// time>", skipped and its new path named in `kept`, and so is a link, a
// hidden file or a folder in the sessions folder (the link itself, never
// what it points to).
Answer cmd_contest_load(App& app, const Args& args);
// { id, json, keep? }: replaces <id>.json by `json`; with `keep` the file it
// replaces is first copied aside as above (a link as the link). Answers that
// copy's path, or null.
Answer cmd_contest_save(App& app, const Args& args);
// { id, entry, fields }: adds one contact to the stored session <id> and
// rewrites it whole: `entry` (JSON text of an object) joins its "entries",
// the members of `fields` (JSON text of an object) replace its own. The page
// sends the contact alone, not the session it grows.
Answer cmd_contest_add(App& app, const Args& args);
// { id }: removes <id>.json; a missing file is no error.
Answer cmd_contest_delete(App& app, const Args& args);
// { name, text }: keeps `text` (sessions that could not be taken over whole
// from elsewhere) as "<name>.damaged-<UTC time>" in the sessions folder and
// answers its path.
Answer cmd_contest_keep(App& app, const Args& args);

}  // namespace zr
