// The command table: every name the page may call, where it runs and its
// handler. This is the only place that knows the command names.
#include "app_info.h"
#include "dispatcher.h"
#include "files.h"
#include "ping.h"
#include "quit.h"
#include "settings.h"
#include "update.h"

namespace zr {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"app_info", Runs::Sync, cmd_app_info},
        {"sys_stats", Runs::Sync, cmd_sys_stats},
        {"load_settings", Runs::Sync, cmd_load_settings},
        {"save_settings", Runs::Sync, cmd_save_settings},
        {"frontend_ready", Runs::Sync, cmd_frontend_ready},
        {"quit_app", Runs::Sync, cmd_quit_app},
        {"write_text_file", Runs::Sync, cmd_write_text_file},
        {"write_binary_file", Runs::Sync, cmd_write_binary_file},
        {"open_data_dir", Runs::Sync, cmd_open_data_dir},
        {"open_log_folder", Runs::Sync, cmd_open_log_folder},
        {"open_link", Runs::Sync, cmd_open_link},
        {"open_download_page", Runs::Sync, cmd_open_download_page},
        {"send_ping", Runs::Pool, cmd_send_ping},
        {"net_check", Runs::Pool, cmd_net_check},
        {"check_update", Runs::Pool, cmd_check_update},
    };
    return table;
}

}  // namespace zr
