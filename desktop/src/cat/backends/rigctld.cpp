/*
 * Speaks rigctld's line protocol over one TCP connection, read and written through two descriptors
 * of the same socket. write_line sends each request and read_line reads its answer. read_line
 * keeps leftover bytes in buf_ between calls, and all reads of one exchange share a single
 * deadline. Any failure other than a bad UTF-8 line closes the link for good, and every later call
 * then returns the stored reason. open_rigctld dials and probes with a frequency query. It dials
 * again within one overall window when the server drops the connection before answering.
 */
#include "cat/backends/rigctld.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "vx/errors.h"
#include "vx/net.h"
#include "vx/rigctld.h"
#include "vx/text.h"

namespace zr {

namespace {

constexpr const char* kClosedByServer = "rigctld closed the connection";
// Stored as the closed reason, so every call after a failed exchange returns this text rather than
// the original error.
constexpr const char* kLinkDropped =
    "the rigctld link was closed after a failed exchange; connect again (Settings > Radio & PTT)";
constexpr const char* kStopped = "rigctld: the connection was ended";

std::string rigctld_error(int err) { return "rigctld: " + vx::os_error_text(err); }

}  // namespace

// until_ starts one limit ahead, but write_line resets it at the start of each exchange.
RigctldClient::RigctldClient(std::string name, int read_fd, int write_fd, std::shared_ptr<StopFlag> stop,
                             std::chrono::milliseconds exchange_limit)
    : name_(std::move(name)),
      rfd_(read_fd),
      wfd_(write_fd),
      stop_(std::move(stop)),
      limit_(exchange_limit),
      until_(std::chrono::steady_clock::now() + exchange_limit) {}

RigctldClient::~RigctldClient() {
    if (rfd_ >= 0) ::close(rfd_);
    if (wfd_ >= 0) ::close(wfd_);
}

// The first close wins and later calls keep its reason. lost_ stays unset when the stop flag ended
// the link, so a stopped connection is not reported as lost.
void RigctldClient::close_link(std::string why, std::string lost) {
    if (closed_) return;
    closed_ = std::move(why);
    if (*closed_ != kStopped) lost_ = std::move(lost);
    ::close(rfd_);
    ::close(wfd_);
    rfd_ = wfd_ = -1;
    // Emptying the buffer keeps stale bytes from surviving the close.
    pos_ = len_ = 0;
}

std::string RigctldClient::fail_exchange(int err) {
    std::string msg = err == ECANCELED ? std::string(kStopped) : rigctld_error(err);
    // late_ marks a time-out and dropped_ a reset or broken pipe; dial_rigctld reads both after a
    // failed probe.
    late_ = err == ETIMEDOUT;
    dropped_ = err == ECONNRESET || err == EPIPE;
    close_link(err == ECANCELED ? kStopped : kLinkDropped, vx::os_error_text(err));
    return msg;
}

std::expected<void, std::string> RigctldClient::write_line(std::string_view cmd) {
    if (closed_) return std::unexpected(*closed_);
    // The exchange deadline starts at the write, so every read of a multi-line reply shares it.
    until_ = std::chrono::steady_clock::now() + limit_;
    std::string out(cmd);
    out += '\n';
    if (auto sent = vx::net::send_all(wfd_, out, limit_, stop_ ? stop_->waker() : nullptr); !sent)
        return std::unexpected(fail_exchange(sent.error()));  // half a request may have gone out
    return {};
}

std::expected<std::string, std::string> RigctldClient::read_line() {
    if (closed_) return std::unexpected(*closed_);
    std::string line;
    for (;;) {
        if (pos_ < len_) {
            const char* from = buf_.data() + pos_;
            const void* nl = std::memchr(from, '\n', len_ - pos_);
            // Takes bytes up to and including the line feed, or every buffered byte when there is
            // none. With "RPRT 0\nxx" buffered, take is 7 and pos_ is left at "xx".
            std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - from) + 1 : len_ - pos_;
            // The limit counts the line feed. Going over it closes the link, because the position
            // in the stream is lost.
            if (line.size() + take > kRigctldMaxLine) {
                close_link(kLinkDropped, "a reply line was too long");
                return std::unexpected("rigctld: reply line longer than " + std::to_string(kRigctldMaxLine) +
                                       " bytes");
            }
            line.append(from, take);
            pos_ += take;
            if (nl) break;
        }
        // One deadline for the whole exchange: a server that trickles bytes
        // without ever ending the line does not get more time per byte.
        auto got = vx::net::receive(rfd_, buf_, vx::net::time_left(until_), stop_ ? stop_->waker() : nullptr);
        using Kind = vx::net::Received::Kind;
        if (got.kind == Kind::Closed) {
            if (!line.empty()) break;  // a last line without its line feed
            // dropped_ lets the dialer retry a server that closed before answering.
            dropped_ = true;
            close_link(kClosedByServer, "the server closed the connection");
            return std::unexpected(std::string(kClosedByServer));
        }
        if (got.kind != Kind::Data) {
            // A time-out included: the reply may still come, and would then be
            // read as the answer to the next request.
            int err = got.kind == Kind::TimedOut ? ETIMEDOUT : got.kind == Kind::Woken ? ECANCELED : got.err;
            return std::unexpected(fail_exchange(err));
        }
        // A fresh read replaces the buffer, since everything before it has been consumed.
        pos_ = 0;
        len_ = got.size;
    }
    // An invalid UTF-8 line fails only this call; the link stays open.
    if (!vx::valid_utf8(line)) return std::unexpected(std::string("rigctld: stream did not contain valid UTF-8"));
    return std::string(vx::trim_ws(line));
}

std::expected<void, std::string> RigctldClient::exchange(const std::string& cmd) {
    if (auto w = write_line(cmd); !w) return w;
    auto line = read_line();
    if (!line) return std::unexpected(line.error());
    // rigctld_set_reply judges the single reply line against the command that was sent.
    return vx::rigctld_set_reply(cmd, *line);
}

std::expected<std::uint64_t, std::string> RigctldClient::get_freq() {
    if (auto w = write_line("f"); !w) return std::unexpected(w.error());
    auto line = read_line();
    if (!line) return std::unexpected(line.error());
    return vx::rigctld_freq_reply(*line);
}

// limit_ is cut only for the probe, so the dial's overall deadline bounds its write and read; it
// is then restored for later exchanges. With 1.5 s left in the window and a longer limit, the
// probe gets 1.5 s.
std::expected<std::uint64_t, std::string> RigctldClient::probe(std::chrono::steady_clock::time_point by) {
    const auto whole = limit_;
    limit_ = std::min(limit_, vx::net::time_left(by));
    auto hz = get_freq();
    limit_ = whole;
    return hz;
}

std::expected<RigStatus, std::string> RigctldClient::status() {
    auto hz = get_freq();
    if (!hz) return std::unexpected(hz.error());

    // The m reply has two lines, the mode and then the passband. The passband is read and thrown
    // away so it is not taken as the answer to t.
    if (auto w = write_line("m"); !w) return std::unexpected(w.error());
    auto line = read_line();
    if (!line) return std::unexpected(line.error());
    auto mode = vx::rigctld_mode_reply(*line);
    if (!mode) return std::unexpected(mode.error());
    if (auto passband = read_line(); !passband) return std::unexpected(passband.error());

    if (auto w = write_line("t"); !w) return std::unexpected(w.error());
    auto tx = read_line();
    if (!tx) return std::unexpected(tx.error());

    RigStatus s;
    s.connected = true;
    s.online = true;
    s.freq_hz = *hz;
    s.mode = std::move(*mode);
    // tx is true only for a reply of exactly 1.
    s.tx = *tx == "1";
    s.name = name_;
    return s;
}

std::expected<void, std::string> RigctldClient::set_freq(std::uint64_t hz) {
    return exchange("F " + std::to_string(hz));
}

std::expected<void, std::string> RigctldClient::set_mode(const std::string& mode) {
    // Only these five names are sent; data modes go through set_data_mode.
    if (mode != "LSB" && mode != "USB" && mode != "CW" && mode != "AM" && mode != "FM")
        return std::unexpected("unknown mode " + mode);
    return exchange("M " + mode + " 0");
}

std::expected<void, std::string> RigctldClient::set_ptt(bool on) { return exchange(on ? "T 1" : "T 0"); }

std::expected<void, std::string> RigctldClient::set_data_mode() {
    // PKTUSB is tried first and USB is the fallback when it is refused. If the first exchange
    // closed the link, the second returns the closed reason at once.
    if (exchange("M PKTUSB 0")) return {};
    return exchange("M USB 0");
}

namespace {

// One connection and its probe, both ended by `until` at the latest (and the
// connect within its own time-out). `dropped` is set when the server reset or
// closed the connection before answering.
std::expected<std::unique_ptr<Rig>, std::string> dial_rigctld(const std::string& host, const std::string& port_text,
                                                              const std::shared_ptr<StopFlag>& stop,
                                                              std::chrono::steady_clock::time_point until, bool* late,
                                                              bool* dropped) {
    // The connect gets the shorter of its own time-out and what is left of the overall window.
    const auto limit = std::min(std::chrono::milliseconds(kRigctldTimeoutMs), vx::net::time_left(until));
    auto sock = vx::net::connect_tcp(host, port_text, limit, stop ? stop->waker() : nullptr);
    if (!sock) {
        const auto& f = sock.error();
        if (f.stage == vx::net::ConnectFailure::Stage::Woken) return std::unexpected(std::string(kStopped));
        if (f.stage != vx::net::ConnectFailure::Stage::Resolve)
            return std::unexpected("cannot reach rigctld at " + host + ":" + port_text + ": " + f.text);
        if (f.text.empty()) return std::unexpected("cannot resolve " + host);
        return std::unexpected("cannot resolve " + host + ": " + f.text);
    }
    // A second descriptor of the same socket, used for writing and closed on exec; the client owns
    // both from here.
    int wfd = ::fcntl(sock->fd(), F_DUPFD_CLOEXEC, 0);
    if (wfd < 0) return std::unexpected(vx::os_error_text(errno));

    auto client = std::make_unique<RigctldClient>("rigctld " + host + ":" + port_text, sock->release(), wfd, stop);
    // Both flags are copied out before the client is destroyed along with the failed probe.
    if (auto probe = client->probe(until); !probe) {
        if (late) *late = client->link_late();
        *dropped = client->dropped();
        return std::unexpected(probe.error());
    }
    return client;
}

}  // namespace

std::expected<std::unique_ptr<Rig>, std::string> open_rigctld(const std::string& host, std::uint16_t port,
                                                              std::shared_ptr<StopFlag> stop, bool* late,
                                                              int attempts) {
    if (late) *late = false;
    const std::string port_text = std::to_string(port);
    // Every attempt within the bounds of the first: a server that drops each
    // connection late does not make the connect wait longer than one that
    // never answers.
    const auto until = std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(kRigctldTimeoutMs);
    for (int attempt = 1;; ++attempt) {
        bool dropped = false;
        auto rig = dial_rigctld(host, port_text, stop, until, late, &dropped);
        // Only a drop before the answer earns another try. Connect failures, time-outs and stops
        // return at once, as does the last allowed attempt.
        if (rig || !dropped || attempt >= attempts) return rig;
        // Without a stop flag the pause is a plain sleep. With one, a flag set during the pause
        // ends the connect.
        if (!stop) std::this_thread::sleep_for(kRigctldRedialPause);
        else if (stop->sleep_for(kRigctldRedialPause)) return std::unexpected(std::string(kStopped));
        // If the window ran out during the pause, the last failure is returned rather than dialing
        // with no time left.
        if (vx::net::time_left(until) == std::chrono::milliseconds(0)) return rig;
    }
}

}  // namespace zr
