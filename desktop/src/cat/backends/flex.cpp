/*
 * Talks to a FlexRadio over one TCP connection that carries text lines. connect opens the socket,
 * starts a reader thread on a duplicate descriptor, waits for the radio to announce its handle,
 * then subscribes to slice and transmit updates. The reader applies each complete line to the
 * shared picture under shared_->mu and wakes waiters through shared_->cv. command numbers each
 * request, marks it as awaited, sends it under write_mu_ and waits on that condition for its
 * numbered reply. When the reader ends it records why, and every waiting or later call answers
 * with that reason.
 */
#include "cat/backends/flex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vx/errors.h"
#include "vx/net.h"
#include "vx/text.h"

namespace zr {

namespace {

using namespace std::chrono_literals;

// Limits for the connection, for the radio's handle after connecting, and for the replies to
// subscriptions, settings and PTT commands.
constexpr auto kConnectLimit = 4s;
constexpr auto kHandleWait = 4s;
constexpr auto kSubscribeWait = 2s;
constexpr auto kSetWait = 3s;
constexpr auto kPttWait = 2s;
// A write the radio does not take within this long fails the command
// instead of holding every radio call.
constexpr auto kWriteLimit = 3s;
// A longer line is no line of this protocol; it is dropped unread.
constexpr std::size_t kMaxLine = 64 * 1024;

constexpr const char* kLost = "lost the FlexRadio connection";
constexpr const char* kNoAnswer =
    "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.";

}  // namespace

FlexClient::~FlexClient() {
    // Ends the reader: its next receive finds the connection shut down.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    // Joined before either descriptor closes, so the reader never receives on a number the kernel
    // could hand out again.
    if (reader_.joinable()) reader_.join();
    if (reader_fd_ >= 0) ::close(reader_fd_);
    if (fd_ >= 0) ::close(fd_);
}

void FlexClient::read_lines(int fd, std::shared_ptr<Shared> shared, std::shared_ptr<StopFlag> stop) {
    std::array<char, 8192> buf;
    std::string line;
    bool skipping = false;  // inside a line longer than kMaxLine
    bool stopped = false;
    // Kept only when a non-UTF-8 line ends the loop; every other exit sets its own reason.
    std::string why = "the radio sent a line that is not UTF-8";
    for (;;) {
        // The stop flag ends the wait, and with it every command waiting
        // for a reply; so does shutting the connection down.
        auto got = vx::net::receive(fd, buf, 1h, stop ? stop->waker() : nullptr);
        using Kind = vx::net::Received::Kind;
        // The hour-long receive timing out only restarts the wait. Only data, a close, an error or
        // the stop flag change anything.
        if (got.kind == Kind::TimedOut) continue;
        if (got.kind == Kind::Woken) {
            stopped = true;
            why = kRigEnded;
            break;
        }
        if (got.kind != Kind::Data) {
            why = got.kind == Kind::Closed ? "the radio closed the connection" : vx::os_error_text(got.err);
            break;
        }
        bool broken = false;
        // Each chunk is split at newlines, and a part without a newline stays in `line` for the
        // next chunk. Example: "S1|a\nS2" applies "S1|a" and keeps "S2" pending.
        for (std::string_view rest(buf.data(), got.size); !rest.empty();) {
            auto nl = rest.find('\n');
            std::string_view part = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (!skipping) {
                // Once the pending line would exceed kMaxLine it is dropped, and bytes are ignored
                // until the next newline. Reading then resumes with the following line.
                if (line.size() + part.size() > kMaxLine) {
                    skipping = true;
                    line.clear();
                } else {
                    line.append(part);
                }
            }
            if (nl == std::string_view::npos) break;
            if (skipping) {
                skipping = false;
                continue;
            }
            // A line that is not valid UTF-8 ends the reader altogether.
            if (!vx::valid_utf8(line)) {
                broken = true;
                break;
            }
            {
                std::lock_guard lk(shared->mu);
                shared->picture.apply(line);
            }
            // The notify comes after the lock is released, so waiters can take the lock at once.
            shared->cv.notify_all();
            line.clear();
        }
        if (broken) break;
    }
    {
        std::lock_guard lk(shared->mu);
        shared->alive = false;
        // `stopped` separates a requested end from a lost link, which link_lost, command and
        // status report differently.
        shared->stopped = stopped;
        shared->why_ended = std::move(why);
    }
    shared->cv.notify_all();
}

std::optional<std::string> FlexClient::link_lost() const {
    std::lock_guard lk(shared_->mu);
    // None while the link is alive or after a requested stop; otherwise the reader's reason.
    if (shared_->alive || shared_->stopped) return std::nullopt;
    return shared_->why_ended;
}

std::expected<void, std::string> FlexClient::start_reader() {
    // The reader receives on its own duplicate. Shutting down fd_ acts on the same socket, so it
    // still ends the reader's receive.
    reader_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (reader_fd_ < 0) return std::unexpected(vx::os_error_text(errno));
    try {
        // On failure the discarded client's destructor closes both descriptors; the thread is not
        // joinable, so nothing is joined.
        reader_ = std::thread(read_lines, reader_fd_, shared_, stop_);
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("cannot start the FlexRadio reader: ") + e.what());
    }
    return {};
}

std::expected<std::unique_ptr<FlexClient>, std::string> FlexClient::connect(const std::string& host_as_given,
                                                                           std::uint16_t port,
                                                                           std::shared_ptr<StopFlag> stop) {
    const std::string host(vx::trim_ws(host_as_given));
    if (host.empty())
        return std::unexpected(std::string("Enter the FlexRadio's IP address (see SmartSDR, or your router's device list)."));
    auto sock = vx::net::connect_tcp(host, std::to_string(port), kConnectLimit, stop ? stop->waker() : nullptr);
    if (!sock) {
        const auto& f = sock.error();
        // A stop gives the connect-ended text. A failure after resolving names host:port, and a
        // resolve failure names only the host.
        if (f.stage == vx::net::ConnectFailure::Stage::Woken) return std::unexpected(std::string(kRigConnectEnded));
        if (f.stage != vx::net::ConnectFailure::Stage::Resolve)
            return std::unexpected("cannot reach the FlexRadio at " + host + ":" + std::to_string(port) + ": " + f.text);
        if (f.text.empty()) return std::unexpected("cannot find '" + host + "'");
        return std::unexpected("cannot find '" + host + "': " + f.text);
    }
    std::unique_ptr<FlexClient> client(new FlexClient(sock->release(), stop));
    if (auto r = client->start_reader(); !r) return std::unexpected(r.error());

    {
        // The reader wakes this wait for every line, and when it ends (the
        // stop flag ends it too).
        const auto until = std::chrono::steady_clock::now() + kHandleWait;
        std::unique_lock lk(client->shared_->mu);
        for (;;) {
            // A non-empty handle in the picture is taken as the radio answering.
            if (!client->shared_->picture.handle.empty()) break;
            if (stop && stop->is_set()) return std::unexpected(std::string(kRigConnectEnded));
            if (!client->shared_->alive || std::chrono::steady_clock::now() >= until)
                return std::unexpected(std::string(kNoAnswer));
            client->shared_->cv.wait_until(lk, until);
        }
    }
    (void)client->command("sub slice all", kSubscribeWait);
    (void)client->command("sub tx all", kSubscribeWait);
    return client;
}

std::expected<std::string, std::string> FlexClient::command(const std::string& text,
                                                            std::chrono::milliseconds timeout) {
    std::uint32_t n;
    {
        std::lock_guard lk(seq_mu_);
        // Numbered under its own mutex, so concurrent commands get distinct numbers.
        n = ++seq_;
    }
    {
        // Awaited before it is sent: the reply may come before the wait.
        std::lock_guard lk(shared_->mu);
        shared_->picture.awaited.insert(n);
    }
    auto forget = [&] {
        std::lock_guard lk(shared_->mu);
        shared_->picture.awaited.erase(n);
        shared_->picture.replies.erase(n);
    };

    std::string out = vx::flex_command_line(n, text);
    {
        std::lock_guard lk(write_mu_);
        // write_mu_ keeps two commands' bytes from interleaving on the socket.
        auto sent = vx::net::send_all(fd_, out, kWriteLimit, stop_ ? stop_->waker() : nullptr);
        if (!sent) {
            forget();
            // ECANCELED comes from the stop flag's waker and is reported as a requested end, not a
            // lost link.
            if (sent.error() == ECANCELED) return std::unexpected(std::string(kRigEnded));
            // A radio that does not take the command in time reads as the
            // kernel's send time-out did before: "temporarily unavailable".
            int err = sent.error() == ETIMEDOUT ? EAGAIN : sent.error();
            return std::unexpected("lost the FlexRadio: " + vx::os_error_text(err));
        }
    }

    // The timeout counts from after the send, so a slow write does not eat into the reply wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lk(shared_->mu);
    auto& pic = shared_->picture;
    std::expected<std::string, std::string> result;
    for (;;) {
        // A reply is looked for before the link state, so a reply that arrived just before the
        // reader ended still counts.
        if (auto it = pic.replies.find(n); it != pic.replies.end()) {
            result = vx::flex_reply_outcome(text, it->second);
            break;
        }
        if (!shared_->alive) {
            result = std::unexpected(std::string(shared_->stopped ? kRigEnded : kLost));
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            result = std::unexpected("the FlexRadio did not answer '" + text + "'");
            break;
        }
        shared_->cv.wait_until(lk, until);
    }
    // Both entries are erased on every path after the send, so a late reply to a finished command
    // is not kept.
    pic.awaited.erase(n);
    pic.replies.erase(n);
    return result;
}

std::expected<void, std::string> FlexClient::setup_dax() {
    if (auto r = command("slice set " + std::to_string(slice_) + " dax=1", kSetWait); !r)
        return std::unexpected(r.error());
    if (auto r = command("transmit set dax=1", kSetWait); !r) return std::unexpected(r.error());
    return {};
}

std::expected<RigStatus, std::string> FlexClient::status() {
    bool alive, stopped, tx;
    std::string version;
    std::optional<vx::FlexSlice> slice;
    {
        // Everything is copied under the lock, and the answer is built after it is released.
        std::lock_guard lk(shared_->mu);
        alive = shared_->alive;
        stopped = shared_->stopped;
        tx = shared_->picture.transmitting();
        version = shared_->picture.version;
        if (auto it = shared_->picture.slices.find(slice_); it != shared_->picture.slices.end()) slice = it->second;
    }
    if (!alive) return std::unexpected(std::string(stopped ? kRigEnded : kLost));
    RigStatus s;
    s.connected = true;
    s.name = "FlexRadio (SmartSDR " + version + ")";
    if (!slice) {
        // The slice number is shown as a letter: 0 gives "A", 2 gives "C".
        s.detail = std::string("slice ") + static_cast<char>('A' + slice_) + " is not open in SmartSDR";
        return s;
    }
    s.online = true;
    s.freq_hz = slice->freq_hz;
    s.mode = slice->mode;
    s.tx = tx;
    return s;
}

namespace {

// Drops the reply text, keeping only success or the error.
std::expected<void, std::string> done(const std::expected<std::string, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace

std::expected<void, std::string> FlexClient::set_freq(std::uint64_t hz) {
    return done(command("slice tune " + std::to_string(slice_) + " " + vx::flex_mhz_text(hz), kSetWait));
}

std::expected<void, std::string> FlexClient::set_data_mode() {
    return done(command("slice set " + std::to_string(slice_) + " mode=DIGU", kSetWait));
}

std::expected<void, std::string> FlexClient::set_mode(const std::string& mode) {
    // Only these five modes pass; the data mode goes through set_data_mode as DIGU.
    if (mode != "LSB" && mode != "USB" && mode != "CW" && mode != "AM" && mode != "FM")
        return std::unexpected("unknown mode " + mode);
    return done(command("slice set " + std::to_string(slice_) + " mode=" + mode, kSetWait));
}

std::expected<void, std::string> FlexClient::set_ptt(bool on) {
    return done(command(on ? "xmit 1" : "xmit 0", kPttWait));
}

std::expected<std::unique_ptr<Rig>, std::string> open_flex(const std::string& host, std::uint16_t port,
                                                           std::uint8_t slice, bool dax,
                                                           std::shared_ptr<StopFlag> stop) {
    auto client = FlexClient::connect(host, port, std::move(stop));
    if (!client) return std::unexpected(client.error());
    (*client)->set_slice(std::min<std::uint8_t>(slice, 7));
    // DAX setup errors are ignored; the connected radio is returned either way.
    if (dax) (void)(*client)->setup_dax();
    return std::unique_ptr<Rig>(std::move(*client));
}

}  // namespace zr
