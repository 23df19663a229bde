// The online-service and public-feed commands of the page. Each runs on the
// blocking pool: its network work may take seconds (minutes for a whole-log
// download) and must never hold up the window.
#pragma once

#include "cmd/command.h"

namespace zr {

Answer cmd_svc_qrz_lookup(App& app, const Args& args);
Answer cmd_svc_upload(App& app, const Args& args);
Answer cmd_svc_test(App& app, const Args& args);
Answer cmd_svc_qrz_count(App& app, const Args& args);
Answer cmd_svc_qrz_fetch_all(App& app, const Args& args);
Answer cmd_svc_confirmed(App& app, const Args& args);
Answer cmd_svc_activations(App& app, const Args& args);
Answer cmd_svc_psk(App& app, const Args& args);
Answer cmd_svc_solar(App& app, const Args& args);

}  // namespace zr
