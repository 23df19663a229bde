/*
 * Starts helper programs with chosen standard descriptors through posix_spawnp. run_child feeds
 * input and collects both outputs until a deadline. start_detached hands the reaping to a thread
 * of a Threads pool. ChildProcess owns a long-running child's pid and its parent-side descriptors.
 * All three go through spawn_child, which resets signal handling in the child. Every descriptor is
 * created close-on-exec, and the parent closes the child's ends right after spawning, so end of
 * file arrives once the child is gone.
 */
#include "sys/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "vx/errors.h"
#include "vx/net.h"

extern char** environ;

namespace zr {

namespace {

// Owns one descriptor and closes it on destruction or reset. Copying is deleted, so a descriptor
// is never closed twice, and every early return below closes whatever was already opened.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// For spawn_child: the child gets this process's own descriptor.
constexpr int kInherit = -2;

// Starts `argv` with the given descriptors as its standard input, output
// and error (-1 for /dev/null, kInherit for this process's own) and default
// signal handling whatever this process set; the pid, or the system's error
// text.
std::expected<pid_t, std::string> spawn_child(const std::vector<std::string>& argv, int in, int out, int err) {
    // An empty list would leave args[0] null, so it is refused with the EINVAL text before any
    // spawn state is set up.
    if (argv.empty()) return std::unexpected(vx::os_error_text(EINVAL));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const int fds[3] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        // A descriptor of 0 or more is duplicated onto slot 0, 1 or 2, which drops its
        // close-on-exec flag there only. -1 opens /dev/null, read-only for input and write-only
        // for the outputs. kInherit adds no action, so the slot keeps this process's descriptor.
        if (fds[target] >= 0) posix_spawn_file_actions_adddup2(&fa, fds[target], target);
        else if (fds[target] == -1)
            posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Handled signals would reset on exec anyway, but ignored ones (such as an ignored SIGPIPE)
    // and the blocked mask would carry over. Here every signal goes back to its default and none
    // is blocked.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    // posix_spawnp wants non-const pointers. The strings in argv outlive the call, and the list
    // ends with nullptr.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // rc is the error number itself, not -1 with errno. Both the file actions and the attributes
    // are destroyed before either result is returned.
    int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(vx::os_error_text(rc));
    return pid;
}

// Reaps `pid` if it has ended, waiting up to `limit`; true once reaped (or
// when it is not our child any more).
bool reap_within(pid_t pid, std::chrono::milliseconds limit) {
    // Polls with WNOHANG every 5 ms until the deadline. An error other than EINTR (such as ECHILD
    // after someone else reaped it) also ends the wait as reaped.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t w = ::waitpid(pid, nullptr, WNOHANG);
        if (w == pid) return true;
        if (w < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits for a started program to end and reaps it. A stop request (the end
// of this program) leaves it to the system.
void reap_when_ended(pid_t pid, std::stop_token stop) {
    // A pidfd becomes readable when the process ends, so one poll can wait on it and on the stop
    // waker together. Without a pidfd the function returns at once and this thread does not reap
    // the child.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    vx::net::Waker waker;
    // If a stop was already requested, the callback runs as it is constructed, so the poll returns
    // at once.
    std::stop_callback wake(stop, [&waker] { waker.wake(); });
    pollfd p[2] = {{pidfd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    while (::poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    // Only an ended child is reaped; a wake from a stop leaves it running and unreaped.
    if (p[0].revents & POLLIN)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    ::close(pidfd);
}

// Never negative, and capped at one second so the loop rechecks the deadline at least that often.
// For example, 2.5 s left gives 1000, and 300 ms left gives 300.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1000));
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const std::vector<std::string>& argv, const std::string& input,
                                                  std::chrono::milliseconds timeout, std::size_t max_out) {
    // Standard input is a socket so that writing to a child that has gone
    // can use MSG_NOSIGNAL instead of raising SIGPIPE in the whole process.
    int in_pair[2], out_pipe[2], err_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
        return std::unexpected(vx::os_error_text(errno));
    Fd in_parent(in_pair[0]), in_child(in_pair[1]);
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(vx::os_error_text(errno));
    Fd out_read(out_pipe[0]), out_child(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(vx::os_error_text(errno));
    Fd err_read(err_pipe[0]), err_child(err_pipe[1]);
    ::shutdown(in_child.fd, SHUT_WR);

    // The child's input end was shut for writing, so the socket carries bytes only toward the
    // child.
    auto pid = spawn_child(argv, in_child.fd, out_child.fd, err_child.fd);
    if (!pid) return std::unexpected(pid.error());
    // The parent's copies of the child's ends must close. Otherwise the output pipes never report
    // end of file and the loop would run to the deadline.
    in_child.reset();
    out_child.reset();
    err_child.reset();

    ChildResult res;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ::fcntl(in_parent.fd, F_SETFL, ::fcntl(in_parent.fd, F_GETFL) | O_NONBLOCK);
    // Bytes of input already written. The input socket is non-blocking, so a send never stalls the
    // reading of the outputs. Empty input closes it at once, giving the child end of file on its
    // first read.
    std::size_t sent = 0;
    if (input.empty()) in_parent.reset();
    char buf[65536];
    // Ends when both outputs reach end of file or the deadline passes. Input still unwritten then
    // is abandoned.
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            res.timed_out = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        // Only open descriptors enter the poll set; idx_* record their places, or -1 for closed
        // ones.
        if (in_parent.fd >= 0) { idx_in = static_cast<int>(n); fds[n++] = {in_parent.fd, POLLOUT, 0}; }
        if (out_read.fd >= 0) { idx_out = static_cast<int>(n); fds[n++] = {out_read.fd, POLLIN, 0}; }
        if (err_read.fd >= 0) { idx_err = static_cast<int>(n); fds[n++] = {err_read.fd, POLLIN, 0}; }
        int pr = ::poll(fds, n, remaining_ms(deadline));
        // A poll error other than EINTR leaves the loop without setting timed_out; the child is
        // then waited for below.
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event, including a hang-up after the child closed its input, tries a send. A child
        // that has gone makes it fail without SIGPIPE, and the socket is closed.
        if (idx_in >= 0 && fds[idx_in].revents) {
            ssize_t w = ::send(in_parent.fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) sent += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) in_parent.reset();
        }
        // Reads at most 64 KiB per ready output each round, and end of file or a hard error closes
        // that output. Bytes past max_out are counted as truncation but still read, so the child
        // never blocks on a full pipe. For example, with max_out 4096, 4000 held and 200 arriving,
        // 96 are kept.
        auto drain = [&](int idx, Fd& fd, std::string& into) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = ::read(fd.fd, buf, sizeof buf);
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) return;
            if (r <= 0) {
                fd.reset();
                return;
            }
            std::size_t room = max_out - into.size();
            if (static_cast<std::size_t>(r) > room) res.truncated = true;
            into.append(buf, std::min(room, static_cast<std::size_t>(r)));
        };
        drain(idx_out, out_read, res.out);
        drain(idx_err, err_read, res.err);
    }
    in_parent.reset();
    out_read.reset();
    err_read.reset();
    // The kill comes after the outputs are closed; the wait below then blocks until the killed
    // child is reaped.
    if (res.timed_out) ::kill(*pid, SIGKILL);

    int status = 0;
    for (;;) {
        // Without a time-out, waitpid is polled every 5 ms up to the same deadline.
        pid_t w = ::waitpid(*pid, &status, res.timed_out ? 0 : WNOHANG);
        if (w == *pid) break;
        if (w < 0 && errno != EINTR) break;
        if (res.timed_out) continue;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Outputs closed but the program keeps running.
            res.timed_out = true;
            ::kill(*pid, SIGKILL);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Any end by a signal, including the SIGKILL after a time-out, gives -1.
    res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

bool child_succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    // Empty input closes the child's input at once; output beyond 4096 bytes per stream is
    // dropped.
    auto ran = run_child(argv, {}, limit, 4096);
    return ran && !ran->timed_out && ran->exit_code == 0;
}

std::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv, Threads& reapers) {
    auto pid = spawn_child(argv, -1, kInherit, kInherit);
    if (!pid) return pid;
    // Without a thread to reap it (the owner is closing, or the system gives
    // none) the child stays a zombie until this program ends, which is
    // harmless.
    (void)reapers.start([pid = *pid](std::stop_token stop) { reap_when_ended(pid, std::move(stop)); });
    return pid;
}

// ---------------------------------------------------------------- ChildProcess

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv) {
    // The same descriptor setup as run_child. Standard error goes to /dev/null, and the parent's
    // end is shut for reading, so the socket only carries data to the child.
    int in_pair[2], out_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
        return std::unexpected(vx::os_error_text(errno));
    Fd in_parent(in_pair[0]), in_child(in_pair[1]);
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(vx::os_error_text(errno));
    Fd out_read(out_pipe[0]), out_child(out_pipe[1]);
    ::shutdown(in_child.fd, SHUT_WR);
    ::shutdown(in_parent.fd, SHUT_RD);
    auto pid = spawn_child(argv, in_child.fd, out_child.fd, -1);
    if (!pid) return std::unexpected(pid.error());
    // The two parent ends move into the object; setting the Fd fields to -1 keeps their
    // destructors from closing them. The child's ends still close as this function returns.
    ChildProcess child(*pid, in_parent.fd, out_read.fd);
    in_parent.fd = out_read.fd = -1;
    return child;
}

// The moved-from object is left with -1 everywhere, so its destructor neither closes nor kills
// anything.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), in_(std::exchange(o.in_, -1)), out_(std::exchange(o.out_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        // The child held before is killed and its descriptors closed before the other's are taken
        // over.
        release();
        pid_ = std::exchange(o.pid_, -1);
        in_ = std::exchange(o.in_, -1);
        out_ = std::exchange(o.out_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    // Descriptors handed out by take_stdin or take_stdout are -1 here and stay open with the
    // caller.
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
    // A child nobody ended on purpose is killed; the wait after SIGKILL is
    // bounded all the same, so that no caller can hang here.
    kill_and_wait(std::chrono::seconds(2));
}

int ChildProcess::take_stdin() { return std::exchange(in_, -1); }

int ChildProcess::take_stdout() { return std::exchange(out_, -1); }

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // A pid of 0 or below means reaped or moved from, so true comes without waiting. On false the
    // pid is kept and a later call can wait again.
    if (pid_ <= 0) return true;
    if (!reap_within(pid_, limit)) return false;
    pid_ = -1;
    return true;
}

bool ChildProcess::kill_and_wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGKILL);
    return wait_for(limit);
}

}  // namespace zr
