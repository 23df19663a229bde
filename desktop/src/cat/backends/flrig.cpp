#include "cat/backends/flrig.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

#include "vx/errors.h"
#include "vx/net.h"
#include "vx/text.h"

namespace zr {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kConnectLimit = 3s;
// Each write and read waits at most this long for progress ...
constexpr auto kStallLimit = 3s;
// ... and the whole answer must be in within this long, so that a server
// trickling bytes cannot hold the radio.
constexpr auto kAnswerLimit = 6s;
// No answer of flrig comes near this size.
constexpr std::size_t kMaxAnswer = 1024 * 1024;

// Waits until `fd` is ready for `events` within the stall limit and the
// overall deadline; 0 or the error number.
int ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                             std::chrono::duration_cast<std::chrono::milliseconds>(kStallLimit));
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return errno;
        if (rc == 0) return ETIMEDOUT;
        return 0;
    }
}

std::string no_reply(int err) { return "no reply (" + vx::os_error_text(err) + ")"; }

// Sends the request and reads the answer: until the server closes the
// connection, or as far as its Content-Length says.
std::expected<std::string, std::string> post_and_read(int fd, std::string_view request) {
    const auto deadline = Clock::now() + kAnswerLimit;
    while (!request.empty()) {
        if (int e = ready(fd, POLLOUT, deadline)) return std::unexpected(no_reply(e));
        ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(no_reply(errno));
        request.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string answer;
    char buf[8192];
    for (;;) {
        if (auto size = vx::flrig_answer_size(answer); size && answer.size() >= *size) {
            answer.resize(*size);
            break;
        }
        if (int e = ready(fd, POLLIN, deadline)) return std::unexpected(no_reply(e));
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(no_reply(errno));
        if (n == 0) break;
        if (answer.size() + static_cast<std::size_t>(n) > kMaxAnswer)
            return std::unexpected(std::string("bad reply from FLRig"));
        answer.append(buf, static_cast<std::size_t>(n));
    }
    return answer;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> FlrigClient::call(std::string_view method,
                                                                        const std::vector<vx::FlrigParam>& params) {
    auto request = vx::flrig_request(host_, port_, method, params);
    if (!request) return std::unexpected(request.error());
    auto sock = vx::net::connect_tcp(host_, std::to_string(port_), kConnectLimit, stop_ ? stop_->waker() : nullptr);
    if (!sock) {
        const auto& f = sock.error();
        if (f.stage == vx::net::ConnectFailure::Stage::Woken) return std::unexpected(std::string(kRigConnectEnded));
        std::string why = f.stage != vx::net::ConnectFailure::Stage::Resolve ? "not reachable (" + f.text + ")"
                          : f.text.empty()                                   ? "cannot resolve " + host_
                                                                             : "cannot resolve " + host_ + ": " + f.text;
        lost_ = why;
        return std::unexpected(why);
    }
    auto answer = post_and_read(sock->fd(), *request);
    if (!answer) {
        lost_ = answer.error();
        return std::unexpected(answer.error());
    }
    lost_.reset();
    return vx::flrig_answer_values(*answer);
}

std::expected<std::string, std::string> FlrigClient::call_string(std::string_view method) {
    auto values = call(method);
    if (!values) return std::unexpected(values.error());
    if (values->empty()) return std::unexpected("empty reply to " + std::string(method));
    return values->front();
}

std::vector<std::string> FlrigClient::modes() {
    auto values = call("rig.get_modes");
    return values ? std::move(*values) : std::vector<std::string>{};
}

std::expected<RigStatus, std::string> FlrigClient::status() {
    auto vfo = call_string("rig.get_vfo");
    if (!vfo) return std::unexpected("lost FLRig: " + vfo.error());
    auto hz = vx::flrig_freq_hz(*vfo);
    if (!hz) return std::unexpected("lost FLRig: bad frequency from FLRig: " + *vfo);
    RigStatus s;
    s.connected = true;
    s.online = true;
    s.freq_hz = *hz;
    s.mode = call_string("rig.get_mode").value_or("");
    auto ptt = call_string("rig.get_ptt");
    s.tx = ptt && vx::trim_ws(*ptt) == "1";
    s.name = name_;
    return s;
}

namespace {

std::expected<void, std::string> done(const std::expected<std::vector<std::string>, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace

std::expected<void, std::string> FlrigClient::set_freq(std::uint64_t hz) {
    return done(call("rig.set_vfo", {vx::FlrigHz{hz}}));
}

std::expected<void, std::string> FlrigClient::set_mode(const std::string& mode) {
    return done(call("rig.set_mode", {vx::flrig_mode_spelling(modes(), mode)}));
}

std::expected<void, std::string> FlrigClient::set_data_mode() {
    auto pick = vx::pick_data_mode(modes());
    if (!pick) return std::unexpected(std::string("FLRig reported no modes for this radio"));
    return done(call("rig.set_mode", {*pick}));
}

std::expected<void, std::string> FlrigClient::set_ptt(bool on) {
    return done(call("rig.set_ptt", {std::int32_t{on ? 1 : 0}}));
}

std::expected<std::unique_ptr<Rig>, std::string> open_flrig(const std::string& host, std::uint16_t port,
                                                            std::shared_ptr<StopFlag> stop) {
    auto client = std::make_unique<FlrigClient>(host, port, "FLRig", stop);
    if (auto probe = client->call("rig.get_xcvr"); !probe) {
        if (stop && stop->is_set()) return std::unexpected(probe.error());
        return std::unexpected("cannot use FLRig at " + host + ":" + std::to_string(port) + ": " + probe.error());
    }
    auto xcvr = client->call_string("rig.get_xcvr");
    std::string name = xcvr && !xcvr->empty() ? "FLRig (" + *xcvr + ")" : "FLRig";
    return std::make_unique<FlrigClient>(host, port, std::move(name), std::move(stop));
}

}  // namespace zr
