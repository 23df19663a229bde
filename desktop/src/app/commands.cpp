// The command table: every name the page may call, where it runs and its
// handler. Besides it, only the answer routes name commands (answerRoutes.json).
#include "app/app_info.h"
#include "app/dispatcher.h"
#include "app/ping.h"
#include "app/quit.h"
#include "app/settings.h"
#include "app/update.h"
#include "cat/backends/serial.h"
#include "cat/cat.h"
#include "cluster/cluster.h"
#include "contest/sessions.h"
#include "files/files.h"
#include "log/adif_log.h"
#include "log/log_files.h"
#include "log/qso_db.h"
#include "log/qso_transfer.h"
#include "sound/sound.h"
#include "svc/svc.h"

namespace zr {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"app_info", Runs::Sync, cmd_app_info},
        {"sys_stats", Runs::Sync, cmd_sys_stats},
        {"load_settings", Runs::Sync, cmd_load_settings},
        {"save_settings", Runs::Sync, cmd_save_settings},
        {"svc_activations", Runs::Pool, cmd_svc_activations},
        {"svc_psk", Runs::Pool, cmd_svc_psk},
        {"svc_solar", Runs::Pool, cmd_svc_solar},
        {"svc_qrz_lookup", Runs::Pool, cmd_svc_qrz_lookup},
        {"svc_upload", Runs::Pool, cmd_svc_upload},
        {"svc_test", Runs::Pool, cmd_svc_test},
        {"svc_qrz_count", Runs::Pool, cmd_svc_qrz_count},
        {"svc_qrz_fetch_all", Runs::Pool, cmd_svc_qrz_fetch_all},
        {"svc_confirmed", Runs::Pool, cmd_svc_confirmed},
        {"cat_connect", Runs::Thread, cmd_cat_connect},
        {"cat_disconnect", Runs::Thread, cmd_cat_disconnect},
        {"cat_status", Runs::Thread, cmd_cat_status},
        {"cat_set_freq", Runs::Thread, cmd_cat_set_freq},
        {"cat_set_mode", Runs::Thread, cmd_cat_set_mode},
        {"list_serial_ports", Runs::Sync, cmd_list_serial_ports},
        {"cluster_connect", Runs::Sync, cmd_cluster_connect},
        {"cluster_disconnect", Runs::Sync, cmd_cluster_disconnect},
        {"cluster_poll", Runs::Sync, cmd_cluster_poll},
        {"qso_use_path", Runs::InOrder, cmd_qso_use_path},
        // A search reads the whole log (tens of ms at 100,000 contacts): off the
        // window thread, after the writes asked for before it.
        {"qso_list", Runs::InOrder, cmd_qso_list},
        // A contact is stored with its commit synced to disk: off the window
        // thread, in order with the backup append (log_qso) that follows it and
        // with a switch or clearing of the log asked for after it.
        {"qso_add", Runs::InOrder, cmd_qso_add},
        // A batch answers each record as qso_add would, argument errors included.
        // Its durable commit runs off the window thread, in order with the
        // import's other steps and with the writes asked for around it.
        {"qso_add_batch", Runs::InOrder, [](App& a, const Args& x) { return cmd_qso_add_batch(a, x, "qso_add"); }},
        {"qso_import_end", Runs::InOrder, cmd_qso_import_end},
        {"qso_import_cut_short", Runs::InOrder, cmd_qso_import_cut_short},
        // A log file read for import in pieces, off the window thread (a
        // sibling's log is converted when it is opened).
        {"log_file_open", Runs::Pool, cmd_log_file_open},
        {"log_file_piece", Runs::Pool, cmd_log_file_piece},
        // An indexed look-up, but it takes the store's lock, which an import
        // batch holds for up to about 25 ms and a merge step for up to about
        // 150 ms: off the window thread, after the writes asked for before it
        // (a contact just logged).
        {"qso_previous", Runs::InOrder, cmd_qso_previous},
        {"qso_update", Runs::InOrder, cmd_qso_update},
        {"qso_delete", Runs::InOrder, cmd_qso_delete},
        {"qso_clear", Runs::InOrder, cmd_qso_clear},
        // The summary reads the whole log (tens of ms at 100,000 contacts): off the
        // window thread, after the writes asked for before it.
        {"qso_worked_summary", Runs::InOrder, cmd_qso_worked_summary},
        // Asked before the summary is read again: in order after the writes before it.
        {"qso_log_stamp", Runs::InOrder, cmd_qso_log_stamp},
        {"qso_adif", Runs::InOrder, cmd_qso_adif},
        // The export is written by the core; its text never crosses to the page.
        {"qso_export_adif", Runs::InOrder, cmd_qso_export_adif},
        // A whole merge as one job; the page merges in the steps below.
        {"qso_import_dashboard", Runs::InOrder, cmd_qso_import_dashboard},
        // A merge reads its source whole on the pool, then writes in steps of
        // kMergeBatch rows, each its own job, so the other writes go on between.
        {"qso_merge_open", Runs::Pool, cmd_qso_merge_open},
        {"qso_merge_batch", Runs::InOrder, cmd_qso_merge_batch},
        {"find_dashboard_log", Runs::Sync, cmd_find_dashboard_log},
        {"find_decoder_log", Runs::Sync, cmd_find_decoder_log},
        // Reads a whole file (and converts a sibling's log).
        {"read_log_file", Runs::Pool, cmd_read_log_file},
        {"log_qso", Runs::InOrder, cmd_log_qso},
        {"play_alert", Runs::Pool, cmd_play_alert},
        {"list_voices", Runs::Pool, cmd_list_voices},
        {"list_audio_devices", Runs::Pool, cmd_list_audio_devices},
        {"frontend_ready", Runs::Sync, cmd_frontend_ready},
        {"quit_app", Runs::Sync, cmd_quit_app},
        // File writes end in a disk sync: off the window thread, and in the
        // order called, so a contest's running file gets its records in turn.
        {"write_text_file", Runs::InOrder, cmd_write_text_file},
        {"write_binary_file", Runs::InOrder, cmd_write_binary_file},
        {"contest_load", Runs::Pool, cmd_contest_load},
        {"contest_save", Runs::InOrder, cmd_contest_save},
        {"contest_add", Runs::InOrder, cmd_contest_add},
        {"contest_delete", Runs::InOrder, cmd_contest_delete},
        {"contest_keep", Runs::InOrder, cmd_contest_keep},
        {"open_data_dir", Runs::Sync, cmd_open_data_dir},
        // Makes the backup file when it is missing (synced): in order with its appends.
        {"open_log_folder", Runs::InOrder, cmd_open_log_folder},
        {"open_link", Runs::Sync, cmd_open_link},
        {"open_download_page", Runs::Sync, cmd_open_download_page},
        {"send_ping", Runs::Pool, cmd_send_ping},
        {"net_check", Runs::Pool, cmd_net_check},
        {"check_update", Runs::Pool, cmd_check_update},
    };
    return table;
}

}  // namespace zr
