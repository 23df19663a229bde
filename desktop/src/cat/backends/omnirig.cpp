/*
 * Drives OmniRig through a PowerShell script run as a child process. open_omnirig writes the
 * embedded script to disk, then starts each PowerShell candidate in turn and keeps the first whose
 * INIT reply parses. Each bridge owns the child's stdin socket and stdout descriptor. A reader
 * thread splits stdout into trimmed lines and queues them in the shared Lines block. exchange
 * clears the queue, writes one request line and waits for the next queued line or for the reader's
 * end; status and each setter are one exchange. close asks the script to quit, limits how long the
 * child may linger, then wakes and joins the reader.
 */
#include "cat/backends/omnirig.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vx/errors.h"
#include "vx/files.h"
#include "vx/omnirig.h"
#include "vx/text.h"

namespace zr {

namespace {

using Clock = std::chrono::steady_clock;

// A longer line is not the script's; the reader stops at it.
constexpr std::size_t kMaxLine = 64 * 1024;

// The script answers each request with exactly one line: a reply, or ERR followed by the exception
// message with line breaks turned into spaces. Spaces in the rig type and status text become
// underscores, so a STAT reply splits cleanly on spaces.
constexpr std::string_view kScript = R"ps1(# Bridge between ZOR ZE Riruru and the OmniRig COM server: one request per
# line on standard input, one reply per line on standard output.
$ErrorActionPreference = 'Stop'
$omni = $null
$rig = $null

function Reply([string]$text) {
    [Console]::Out.Write($text + "`n")
    [Console]::Out.Flush()
}

function Need-Rig {
    if ($null -eq $script:rig) { throw 'no rig selected (INIT first)' }
}

while ($true) {
    $line = [Console]::In.ReadLine()
    if ($null -eq $line) { break }
    $words = $line.Trim().Split(' ')
    try {
        switch -CaseSensitive ($words[0]) {
            'INIT' {
                $script:omni = New-Object -ComObject 'OmniRig.OmniRigX'
                if ($words.Count -gt 1 -and $words[1] -ceq '2') { $script:rig = $script:omni.Rig2 }
                else { $script:rig = $script:omni.Rig1 }
                Reply ('OK ' + ([string]$script:rig.RigType).Replace(' ', '_'))
            }
            'STAT' {
                Need-Rig
                $r = $script:rig
                Reply ('STAT ' + [int32]$r.Status + ' ' + [int64]$r.Freq + ' ' + [int64]$r.Mode + ' ' +
                       [int64]$r.Tx + ' ' + ([string]$r.StatusStr).Replace(' ', '_'))
            }
            'FREQ' {
                Need-Rig
                $script:rig.SetSimplexMode([int32]$words[1])
                Reply 'OK'
            }
            'MODE' {
                Need-Rig
                $script:rig.Mode = [int32]$words[1]
                Reply 'OK'
            }
            'PTT' {
                Need-Rig
                if ($words.Count -gt 1 -and $words[1] -ceq '1') { $script:rig.Tx = 4194304 }
                else { $script:rig.Tx = 2097152 }
                Reply 'OK'
            }
            'QUIT' { exit 0 }
            default { Reply 'ERR unknown command' }
        }
    } catch {
        Reply ('ERR ' + ($_.Exception.Message -replace "[`r`n]+", ' '))
    }
}
)ps1";

// Used only to name the request in the no-answer message; for "FREQ 14074000" it gives FREQ.
std::string_view first_word(std::string_view request) { return request.substr(0, request.find(' ')); }

}  // namespace

// ---------------------------------------------------------------- the bridge

OmniRigBridge::OmniRigBridge(int in, int out, BridgeTimeouts t, std::optional<ChildProcess> child,
                             std::shared_ptr<StopFlag> stop)
    : child_(std::move(child)), in_(in), out_(out), stop_(std::move(stop)), t_(t) {
    if (closing_.fd() < 0) {
        // Without a way to stop a reader none is started; every exchange
        // then finds no answer.
        lines_->ended = true;
        return;
    }
    try {
        // The reader gets copies of the shared pointers and the raw address of closing_. close
        // joins the reader before the bridge and closing_ go away, which keeps that address valid.
        reader_ = std::thread(read_lines, out_, &closing_, stop_, lines_);
    } catch (const std::system_error&) {
        lines_->ended = true;
    }
}

OmniRigBridge::~OmniRigBridge() { close(); }

void OmniRigBridge::read_lines(int out, const vx::net::Waker* closing, std::shared_ptr<StopFlag> stop,
                               std::shared_ptr<Lines> lines) {
    char buf[8192];
    std::string line;
    bool stopped = false;
    for (bool going = true; going;) {
        // The stop flag ends the reader, and with it the exchange waiting
        // for a line.
        pollfd p[3] = {{out, POLLIN, 0}, {closing->fd(), POLLIN, 0}, {stop ? stop->waker()->fd() : -1, POLLIN, 0}};
        // Waits with no time-out; only output, the closing waker or the stop flag wakes it. A -1
        // descriptor in the third slot is ignored by poll.
        int rc = ::poll(p, 3, -1);
        if (rc < 0 && errno == EINTR) continue;
        // A wake from close ends the reader without setting stopped, so a closing bridge is not
        // mistaken for one ended by the stop flag.
        if (rc < 0 || p[1].revents) break;
        if (p[2].revents) {
            stopped = true;
            break;
        }
        ssize_t n = ::read(out, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or a read error ends the reader, as when the script exits.
        if (n <= 0) break;
        // Splits the chunk at line feeds. A piece without a line feed stays in line and is
        // completed by the next read.
        for (std::string_view rest(buf, static_cast<std::size_t>(n)); !rest.empty();) {
            auto nl = rest.find('\n');
            line.append(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            // The length check runs before the line is known to be complete, so an unfinished line
            // over 64 KiB also ends the reader.
            if (line.size() > kMaxLine) {
                going = false;
                break;
            }
            if (nl == std::string_view::npos) break;
            // A complete line that is not valid UTF-8 ends the reader instead of being queued.
            if (!vx::valid_utf8(line)) {
                going = false;
                break;
            }
            std::string text(vx::trim_ws(line));
            line.clear();
            {
                std::lock_guard lk(lines->mu);
                lines->queue.push_back(std::move(text));
            }
            // Notifying after the lock is released wakes an exchange waiting for a line.
            lines->cv.notify_all();
        }
    }
    {
        std::lock_guard lk(lines->mu);
        // ended and stopped are set together under the lock, so exchange always sees them as a
        // matching pair.
        lines->ended = true;
        lines->stopped = stopped;
    }
    lines->cv.notify_all();
}

// A snapshot; the reader may add lines right after it returns.
std::size_t OmniRigBridge::waiting_lines() {
    std::lock_guard lk(lines_->mu);
    return lines_->queue.size();
}

void OmniRigBridge::close() {
    if (in_ >= 0) {
        // QUIT is sent without blocking and without raising SIGPIPE. If the send fails, closing
        // the socket still gives the script the end of its input.
        static constexpr char kQuit[] = "QUIT\n";
        (void)::send(in_, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(in_);
        in_ = -1;
    }
    // The script ends by itself on "QUIT" or at the end of its input; one
    // that does not within the grace is killed by its pid. Both waits are
    // bounded, so a hung child never holds the radio slot for long; one
    // that was left inside a request it never answered is not waited for.
    if (child_ && (cut_short_ || !child_->wait_for(t_.quit_grace))) child_->kill_and_wait(t_.kill_wait);
    // The reader is joined before out_ is closed below, so it never polls a closed descriptor.
    if (reader_.joinable()) {
        closing_.wake();
        reader_.join();
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    child_.reset();
}

std::expected<std::string, std::string> OmniRigBridge::exchange(const std::string& request,
                                                                std::chrono::milliseconds timeout) {
    // One deadline covers the write and the wait for the reply.
    const auto until = Clock::now() + timeout;
    {
        // Late replies to earlier requests, or any other output.
        std::lock_guard lk(lines_->mu);
        lines_->queue.clear();
    }
    std::string out = request + "\n";
    // A closed input reports EBADF, so an exchange on a closed bridge fails as a write failure.
    auto sent = in_ < 0 ? std::unexpected(EBADF) : vx::net::send_all(in_, out, vx::net::time_left(until), stop_waker());
    if (!sent && sent.error() == ECANCELED) {
        // cut_short_ makes close kill the child without the quit grace, because the script may
        // still be inside this request.
        cut_short_ = true;
        return std::unexpected(std::string(kRigEnded));
    }
    if (!sent) return std::unexpected("bridge write failed: " + vx::os_error_text(sent.error()));

    std::unique_lock lk(lines_->mu);
    // Returns on the first queued line, when the reader ends, or at the deadline. Lines queued
    // before the reader ended are still taken.
    lines_->cv.wait_until(lk, until, [&] { return !lines_->queue.empty() || lines_->ended; });
    // An empty queue after the stop flag ended the reader is reported as the rig having ended. Any
    // other empty queue, whether from a time-out or a reader that ended, is reported as no answer.
    if (lines_->queue.empty() && lines_->stopped) {
        cut_short_ = true;
        return std::unexpected(std::string(kRigEnded));
    }
    if (lines_->queue.empty())
        return std::unexpected("no answer from the bridge to '" + std::string(first_word(request)) + "'");
    // Only the first line is taken; any further lines stay queued until the next exchange clears
    // them.
    std::string reply = std::move(lines_->queue.front());
    lines_->queue.pop_front();
    return reply;
}

std::expected<void, std::string> OmniRigBridge::command(const std::string& request) {
    auto reply = exchange(request, t_.exchange);
    if (!reply) return std::unexpected(reply.error());
    // omnirig_ok_reply decides from the reply line whether the request succeeded.
    return vx::omnirig_ok_reply(*reply);
}

std::expected<RigStatus, std::string> OmniRigBridge::status() {
    // connected is true whenever the bridge answered, while online comes from the rig's own status
    // in the STAT line.
    auto reply = exchange("STAT", t_.exchange);
    if (!reply) return std::unexpected(reply.error());
    auto stat = vx::omnirig_stat_reply(*reply);
    if (!stat) return std::unexpected(stat.error());
    RigStatus s;
    s.connected = true;
    s.online = stat->online;
    s.freq_hz = stat->freq_hz;
    s.mode = std::move(stat->mode);
    s.tx = stat->tx;
    s.name = name_;
    s.detail = std::move(stat->detail);
    return s;
}

std::expected<void, std::string> OmniRigBridge::set_freq(std::uint64_t hz) {
    return command("FREQ " + std::to_string(hz));
}

std::expected<void, std::string> OmniRigBridge::set_mode(const std::string& mode) {
    auto value = vx::omnirig_mode_value(mode);
    // Mode names that omnirig_mode_value does not know are refused before anything is sent.
    if (!value) return std::unexpected("unknown mode " + mode);
    return command("MODE " + std::to_string(*value));
}

std::expected<void, std::string> OmniRigBridge::set_data_mode() {
    return command("MODE " + std::to_string(vx::kOmniRigDataU));
}

std::expected<void, std::string> OmniRigBridge::set_ptt(bool on) { return command(on ? "PTT 1" : "PTT 0"); }

// ---------------------------------------------------------------- starting

std::expected<std::unique_ptr<OmniRigBridge>, std::string> OmniRigBridge::start(
    const std::string& program, const std::filesystem::path& script, BridgeTimeouts t, std::shared_ptr<StopFlag> stop) {
    // -ExecutionPolicy Bypass lets the written script run without the policy's checks, and
    // -NonInteractive keeps PowerShell from prompting.
    auto child = ChildProcess::start({program, "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-File", script.string()});
    if (!child) return std::unexpected("cannot start " + program + ": " + child.error());
    // Both ends are taken from the child before it is moved into the bridge, which owns them from
    // then on.
    int in = child->take_stdin();
    int out = child->take_stdout();
    return std::make_unique<OmniRigBridge>(in, out, t, std::move(*child), std::move(stop));
}

std::vector<std::string> powershell_candidates() {
    std::vector<std::string> out;
    // The PowerShell under SysWOW64 is tried first when that file exists; then comes whatever
    // powershell.exe the search path finds.
    if (const char* root = std::getenv("SystemRoot")) {
        auto wow = std::filesystem::path(root) / "SysWOW64" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
        std::error_code ec;
        if (std::filesystem::exists(wow, ec)) out.push_back(wow.string());
    }
    out.emplace_back("powershell.exe");
    return out;
}

std::string_view omnirig_bridge_script() { return kScript; }

std::expected<std::unique_ptr<Rig>, std::string> open_omnirig(std::uint8_t rig,
                                                               const std::filesystem::path& bridge_dir,
                                                               BridgeTimeouts t, std::shared_ptr<StopFlag> stop) {
    std::error_code ec;
    // The directory and script are written again on every open, with mode 0600 for the script.
    std::filesystem::create_directories(bridge_dir, ec);
    if (ec) return std::unexpected(vx::os_error_text(ec.value()));
    const auto script = std::filesystem::absolute(bridge_dir / "omnirig_bridge.ps1", ec);
    if (ec) return std::unexpected(vx::os_error_text(ec.value()));
    if (auto w = vx::replace_file(script, kScript, {.mode = 0600}); !w)
        return std::unexpected("cannot write the bridge script: " + w.error());

    // Rig 0 and rig 1 both send INIT 1; any value above 1 sends INIT 2, so 5 gives INIT 2.
    const int n = rig <= 1 ? 1 : 2;
    std::string last;
    for (const auto& program : powershell_candidates()) {
        auto bridge = OmniRigBridge::start(program, script, t, stop);
        if (!bridge) {
            last = bridge.error();
            continue;
        }
        // INIT gets its own, longer limit. A failed start, a failed exchange or a reply that does
        // not parse moves on to the next candidate, keeping only the last error.
        auto reply = (*bridge)->exchange("INIT " + std::to_string(n), t.init);
        auto type = reply ? vx::omnirig_init_reply(*reply) : std::unexpected(reply.error());
        if (type) {
            (*bridge)->set_name("OmniRig rig " + std::to_string(n) + " " + *type);
            // Bridges that failed are destroyed at the end of their loop pass, and their
            // destructor closes them.
            return std::unique_ptr<Rig>(std::move(*bridge));
        }
        last = type.error();
        // Once the stop flag is set, no further candidate is tried.
        if (stop && stop->is_set()) return std::unexpected(std::string(kRigConnectEnded));
    }
    return std::unexpected(last);
}

}  // namespace zr
