// The command table: every name the page may call, where it runs and its
// handler. This is the only place that knows the command names.
#include "app_info.h"
#include "dispatcher.h"
#include "qso_db.h"
#include "settings.h"

namespace zr {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"app_info", Runs::Sync, cmd_app_info},
        {"sys_stats", Runs::Sync, cmd_sys_stats},
        {"load_settings", Runs::Sync, cmd_load_settings},
        {"save_settings", Runs::Sync, cmd_save_settings},
        {"qso_use_path", Runs::Sync, cmd_qso_use_path},
        {"qso_list", Runs::Sync, cmd_qso_list},
        {"qso_add", Runs::Sync, cmd_qso_add},
        {"qso_previous", Runs::Sync, cmd_qso_previous},
        {"qso_update", Runs::Sync, cmd_qso_update},
        {"qso_delete", Runs::Sync, cmd_qso_delete},
        {"qso_clear", Runs::Sync, cmd_qso_clear},
        {"qso_worked_summary", Runs::Sync, cmd_qso_worked_summary},
        {"qso_adif", Runs::Sync, cmd_qso_adif},
        {"qso_import_dashboard", Runs::Sync, cmd_qso_import_dashboard},
        {"find_dashboard_log", Runs::Sync, cmd_find_dashboard_log},
        {"find_decoder_log", Runs::Sync, cmd_find_decoder_log},
        {"read_log_file", Runs::Sync, cmd_read_log_file},
        {"log_qso", Runs::Sync, cmd_log_qso},
    };
    return table;
}

}  // namespace zr
