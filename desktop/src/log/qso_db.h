// The QSO-log commands on the open store: open and switch it, add, list,
// change, delete and clear contacts, the worked summary, earlier contacts and
// the store's change stamp. What moves many contacts in or out of the store
// is in log/qso_transfer.h; the backup file's commands are in log/adif_log.h,
// the commands that find the siblings' logs in log/log_files.h.
#pragma once

#include "cmd/command.h"

namespace zr {

Answer cmd_qso_use_path(App& app, const Args& args);
Answer cmd_qso_list(App& app, const Args& args);
Answer cmd_qso_add(App& app, const Args& args);
Answer cmd_qso_previous(App& app, const Args& args);
Answer cmd_qso_update(App& app, const Args& args);
Answer cmd_qso_delete(App& app, const Args& args);
Answer cmd_qso_clear(App& app, const Args& args);
// Per call its bands, squares and newest times, as JSON; with "packed" true,
// in the packed text the page reads over the program's scheme.
Answer cmd_qso_worked_summary(App& app, const Args& args);
// The open store's change stamp, as text: equal to an earlier stamp only when
// the same opening of the store has seen no write since, from this program
// or another. Opens the default store when none is open, as the others do.
Answer cmd_qso_log_stamp(App& app, const Args& args);

}  // namespace zr
