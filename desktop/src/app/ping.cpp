/*
 * Sends the anonymous usage ping and measures whether the internet can be reached. cmd_send_ping
 * reads three text arguments and posts a compact JSON body only when the install id passes
 * valid_install_id. It answers null whatever the post does. cmd_net_check takes the target list
 * from reachability_targets, and check_reachable tries each target in order, reporting the
 * milliseconds elapsed when the first connection stands.
 */
#include "app/ping.h"

#include <cstdlib>

#include "app/app.h"
#include "net/http.h"
#include "net/site.h"
#include "vx/net.h"

namespace zr {

namespace {

constexpr const char* kPingPath = "/wp-json/zor/v1/ping";
constexpr const char* kPingUserAgent = "RUDAZEdodaz/0.0.8";
constexpr const char* kSecondTarget = "1.1.1.1:443";

// The first `n` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
    // Steps over one lead byte per character, then over its continuation bytes (10xxxxxx).
    // Example: "é1" (C3 A9 31) with n=1 stops at i=2, keeping both bytes of "é"; n=0 gives an
    // empty view.
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// "host:port" or "[v6]:port" split in two; the port is empty when absent.
std::pair<std::string, std::string> split_host_port(const std::string& target) {
    // Bracketed form: "[::1]:443" has close=4, giving host "::1" and port "443". Without a closing
    // bracket the whole text is the host and the port is empty.
    if (!target.empty() && target.front() == '[') {
        std::size_t close = target.find(']');
        if (close == std::string::npos) return {target, ""};
        std::string port = close + 1 < target.size() && target[close + 1] == ':' ? target.substr(close + 2) : "";
        return {target.substr(1, close - 1), port};
    }
    std::size_t colon = target.rfind(':');
    // More than one colon means a bare IPv6 address such as "::1". It is returned whole with no
    // port instead of being split at its last colon.
    if (colon == std::string::npos || target.find(':') != colon) return {target, ""};
    return {target.substr(0, colon), target.substr(colon + 1)};
}

bool connect_once(const std::string& target, std::chrono::milliseconds timeout) {
    auto [host, port] = split_host_port(target);
    // A target without a host or a port counts as unreachable, and no connection is tried.
    if (host.empty() || port.empty()) return false;
    // Nothing is sent: the connection closes as soon as it stands.
    return vx::net::connect_tcp(host, port, timeout).has_value();
}

}  // namespace

bool valid_install_id(std::string_view id) {
    // After the length bounds, any byte outside ASCII letters, digits and "-" fails, so any
    // multibyte UTF-8 character is rejected.
    if (id.size() < 8 || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::string ping_body(std::string_view install_id, std::string_view locale, std::string_view state) {
    Json body = Json::object();
    body["app"] = "ze-riruru";
    body["install_id"] = std::string(install_id);
    // Counted in code points, so the 12- and 8-character cuts never split a UTF-8 sequence.
    body["locale"] = std::string(first_chars(locale, 12));
    body["os"] = "linux";
    body["state"] = std::string(first_chars(state, 8));
    body["version"] = kVersion;
    return body.dump();
}

Answer cmd_send_ping(App&, const Args& args) {
    auto id = args.text("installId");
    if (!id) return std::unexpected(id.error());
    auto locale = args.text("locale");
    if (!locale) return std::unexpected(locale.error());
    auto state = args.text("state");
    if (!state) return std::unexpected(state.error());
    // An invalid id skips the post silently; the command still answers null.
    if (valid_install_id(*id)) {
        HttpOptions opts;
        opts.user_agent = kPingUserAgent;
        // The outcome does not matter to anyone: a ping that fails is just not counted.
        try {
            (void)http_post(site_url(kPingPath), "application/json", ping_body(*id, *locale, *state), opts);
        } catch (...) {
        }
    }
    return Json(nullptr);
}

std::vector<std::string> reachability_targets() {
    std::string site = site_host();
    // A host without a port gets ":443". A bare IPv6 host is bracketed first, so "::1" becomes
    // "[::1]:443", while "example:8080" is kept as it is.
    if (split_host_port(site).second.empty()) site = (site.find(':') != std::string::npos ? "[" + site + "]" : site) + ":443";
    // When ZR_NET_PROBE is unset or empty, kSecondTarget is used.
    const char* probe = std::getenv("ZR_NET_PROBE");
    return {site, probe && *probe ? std::string(probe) : std::string(kSecondTarget)};
}

std::expected<std::uint64_t, std::string> check_reachable(const std::vector<std::string>& targets,
                                                         std::chrono::milliseconds connect_timeout) {
    // The clock starts before the first attempt, so the time a failed first target took is
    // included in the reported milliseconds.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& t : targets)
        if (connect_once(t, connect_timeout))
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return std::unexpected(std::string("No internet connection"));
}

Answer cmd_net_check(App&, const Args&) {
    auto ms = check_reachable(reachability_targets(), std::chrono::seconds(4));
    if (!ms) return std::unexpected(ms.error());
    return Json(*ms);
}

}  // namespace zr
