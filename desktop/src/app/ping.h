// The anonymous usage ping and the internet check the page runs on timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"

namespace zr {

Answer cmd_send_ping(App& app, const Args& args);
Answer cmd_net_check(App& app, const Args& args);

// 8 to 64 bytes of ASCII letters, digits and "-".
bool valid_install_id(std::string_view id);

// The ping's JSON body, compact, keys in alphabetical order.
std::string ping_body(std::string_view install_id, std::string_view locale, std::string_view state);

// Where net_check connects, in order: the site host on port 443 (or the port
// that $ZR_SITE_HOST names) and $ZR_NET_PROBE or "1.1.1.1:443".
std::vector<std::string> reachability_targets();

// Milliseconds from the start until a TCP connection to one of `targets`
// ("host:port", first resolved address only) succeeded, each attempt bounded
// by `connect_timeout`; "No internet connection" when none did.
std::expected<std::uint64_t, std::string> check_reachable(const std::vector<std::string>& targets,
                                                         std::chrono::milliseconds connect_timeout);

}  // namespace zr
