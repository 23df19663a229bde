// Keeps the page's settings document across runs as one opaque text.
#pragma once

#include "app/dispatcher.h"

namespace zr {

Answer cmd_load_settings(App& app, const Args& args);
Answer cmd_save_settings(App& app, const Args& args);

}  // namespace zr
