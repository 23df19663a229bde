/*
 * Implements the flrig client. Each call builds an XML-RPC request, opens a fresh TCP connection,
 * posts the request and reads the answer, then extracts the answer's values. Reading is bounded by
 * a stall limit on each wait and by an overall limit on the whole answer. Status and the setters
 * are thin wrappers over call and call_string. link_lost reports the error of the last call that
 * failed for a reason other than the stop flag. open_flrig first probes with a transceiver query,
 * then hands out a client named after the reply.
 */
#include "cat/backends/flrig.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "vx/errors.h"
#include "vx/net.h"
#include "vx/text.h"

namespace zr {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time allowed for resolving and connecting, kept apart from the answer's limits; the stop flag's
// waker can end it sooner.
constexpr auto kConnectLimit = 3s;
// Each write and read waits at most this long for progress ...
constexpr auto kStallLimit = 3s;
// ... and the whole answer must be in within this long, so that a server
// trickling bytes cannot hold the radio.
constexpr auto kAnswerLimit = 6s;
// No answer of flrig comes near this size.
constexpr std::size_t kMaxAnswer = 1024 * 1024;

// The OS text of the error number goes in the parentheses; a time-out, for example, is reported
// with the text for ETIMEDOUT.
std::string no_reply(int err) { return "no reply (" + vx::os_error_text(err) + ")"; }

// Milliseconds a wait may take: the stall limit, cut to what is left of the
// whole answer's time.
std::chrono::milliseconds next_wait(Clock::time_point deadline) {
    // With 4.5 s of the 6 s answer limit left, the wait is 3 s; with 1.2 s left, it is 1.2 s, so
    // no single wait can outlast the overall deadline.
    return std::min(vx::net::time_left(deadline), std::chrono::duration_cast<std::chrono::milliseconds>(kStallLimit));
}

// Sends the request and reads the answer: until the server closes the
// connection, or as far as its Content-Length says. The waker ends either
// wait at once.
std::expected<std::string, std::string> post_and_read(int fd, std::string_view request, const vx::net::Waker* waker) {
    // One deadline covers both the send and every read of the answer.
    const auto deadline = Clock::now() + kAnswerLimit;
    if (auto sent = vx::net::send_all(fd, request, next_wait(deadline), waker); !sent) {
        // ECANCELED from send_all is taken as the stop flag ending the call, and is reported as
        // the rig having ended rather than as a failed link.
        if (sent.error() == ECANCELED) return std::unexpected(std::string(kRigEnded));
        return std::unexpected(no_reply(sent.error()));
    }
    std::string answer;
    std::array<char, 8192> buf;
    for (;;) {
        // The size check comes before each read. An answer that reaches its Content-Length stops
        // without waiting for the server to close, and any bytes past that size are cut off. While
        // the size is still unknown, reading goes on.
        if (auto size = vx::flrig_answer_size(answer); size && answer.size() >= *size) {
            answer.resize(*size);
            break;
        }
        auto got = vx::net::receive(fd, buf, next_wait(deadline), waker);
        using Kind = vx::net::Received::Kind;
        // Closed ends the answer normally, since a server that sends no Content-Length marks the
        // end by closing.
        if (got.kind == Kind::Closed) break;
        if (got.kind == Kind::Woken) return std::unexpected(std::string(kRigEnded));
        if (got.kind == Kind::TimedOut) return std::unexpected(no_reply(ETIMEDOUT));
        if (got.kind == Kind::Failed) return std::unexpected(no_reply(got.err));
        // Checked before appending, so the buffer never grows past kMaxAnswer.
        if (answer.size() + got.size > kMaxAnswer) return std::unexpected(std::string("bad reply from FLRig"));
        answer.append(buf.data(), got.size);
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
        // Resolve failures name the host, adding the resolver's text when there is any; failures
        // at any later stage are reported as not reachable.
        std::string why = f.stage != vx::net::ConnectFailure::Stage::Resolve ? "not reachable (" + f.text + ")"
                          : f.text.empty()                                   ? "cannot resolve " + host_
                                                                             : "cannot resolve " + host_ + ": " + f.text;
        // Any connect failure not caused by the stop flag is recorded as the lost link.
        lost_ = why;
        return std::unexpected(why);
    }
    auto answer = post_and_read(sock->fd(), *request, stop_ ? stop_->waker() : nullptr);
    if (!answer) {
        // A call the stop flag ended says nothing about the link.
        if (!stop_ || !stop_->is_set()) lost_ = answer.error();
        return std::unexpected(answer.error());
    }
    // Any answer that arrived clears the lost state, even when its values then fail to parse.
    lost_.reset();
    return vx::flrig_answer_values(*answer);
}

std::expected<std::string, std::string> FlrigClient::call_string(std::string_view method) {
    auto values = call(method);
    if (!values) return std::unexpected(values.error());
    // An answer with no values is an error here, not an empty string.
    if (values->empty()) return std::unexpected("empty reply to " + std::string(method));
    return values->front();
}

std::vector<std::string> FlrigClient::modes() {
    auto values = call("rig.get_modes");
    // Any failure, a lost link included, yields an empty list, which set_mode and set_data_mode
    // pass on to the vx helpers as it is.
    return values ? std::move(*values) : std::vector<std::string>{};
}

std::expected<RigStatus, std::string> FlrigClient::status() {
    auto vfo = call_string("rig.get_vfo");
    // Only the frequency is required, and its failure is the one that status reports.
    if (!vfo) return std::unexpected("lost FLRig: " + vfo.error());
    auto hz = vx::flrig_freq_hz(*vfo);
    if (!hz) return std::unexpected("lost FLRig: bad frequency from FLRig: " + *vfo);
    RigStatus s;
    s.connected = true;
    s.online = true;
    s.freq_hz = *hz;
    // Mode and PTT are best effort. A failed mode query leaves the mode empty, and tx is true only
    // for a PTT reply of exactly 1 after trimming.
    s.mode = call_string("rig.get_mode").value_or("");
    auto ptt = call_string("rig.get_ptt");
    s.tx = ptt && vx::trim_ws(*ptt) == "1";
    s.name = name_;
    return s;
}

namespace {

// Drops the values and keeps only success or the error.
std::expected<void, std::string> done(const std::expected<std::vector<std::string>, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace

std::expected<void, std::string> FlrigClient::set_freq(std::uint64_t hz) {
    return done(call("rig.set_vfo", {vx::FlrigHz{hz}}));
}

std::expected<void, std::string> FlrigClient::set_mode(const std::string& mode) {
    // The mode list is fetched on every set_mode, so each one costs two connections.
    return done(call("rig.set_mode", {vx::flrig_mode_spelling(modes(), mode)}));
}

std::expected<void, std::string> FlrigClient::set_data_mode() {
    // When nothing is picked from the reported list, no set call is made.
    auto pick = vx::pick_data_mode(modes());
    if (!pick) return std::unexpected(std::string("FLRig reported no modes for this radio"));
    return done(call("rig.set_mode", {*pick}));
}

std::expected<void, std::string> FlrigClient::set_ptt(bool on) {
    // The PTT state is sent as an int32 parameter, 1 or 0.
    return done(call("rig.set_ptt", {std::int32_t{on ? 1 : 0}}));
}

std::expected<std::unique_ptr<Rig>, std::string> open_flrig(const std::string& host, std::uint16_t port,
                                                            std::shared_ptr<StopFlag> stop) {
    auto client = std::make_unique<FlrigClient>(host, port, "FLRig", stop);
    // The probe only proves that flrig answers. When the stop flag ended it, its error passes
    // through unwrapped.
    if (auto probe = client->call("rig.get_xcvr"); !probe) {
        if (stop && stop->is_set()) return std::unexpected(probe.error());
        return std::unexpected("cannot use FLRig at " + host + ":" + std::to_string(port) + ": " + probe.error());
    }
    // A second query fetches the transceiver name; on failure, or when the name is empty, the name
    // falls back to plain FLRig.
    auto xcvr = client->call_string("rig.get_xcvr");
    std::string name = xcvr && !xcvr->empty() ? "FLRig (" + *xcvr + ")" : "FLRig";
    // A new client is built because name_ is set only through the constructor; it keeps the same
    // stop flag.
    return std::make_unique<FlrigClient>(host, port, std::move(name), std::move(stop));
}

}  // namespace zr
