#include "sys/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vx/errors.h"

extern char** environ;

namespace zr {

namespace {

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

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1000));
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const std::vector<std::string>& argv, const std::string& input,
                                                  std::chrono::milliseconds timeout, std::size_t max_out) {
    if (argv.empty()) return std::unexpected(vx::os_error_text(EINVAL));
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

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_child.fd, 0);
    posix_spawn_file_actions_adddup2(&fa, out_child.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_child.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever this process set.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(vx::os_error_text(rc));
    in_child.reset();
    out_child.reset();
    err_child.reset();

    ChildResult res;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ::fcntl(in_parent.fd, F_SETFL, ::fcntl(in_parent.fd, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0;
    if (input.empty()) in_parent.reset();
    char buf[65536];
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            res.timed_out = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        if (in_parent.fd >= 0) { idx_in = static_cast<int>(n); fds[n++] = {in_parent.fd, POLLOUT, 0}; }
        if (out_read.fd >= 0) { idx_out = static_cast<int>(n); fds[n++] = {out_read.fd, POLLIN, 0}; }
        if (err_read.fd >= 0) { idx_err = static_cast<int>(n); fds[n++] = {err_read.fd, POLLIN, 0}; }
        int pr = ::poll(fds, n, remaining_ms(deadline));
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (idx_in >= 0 && fds[idx_in].revents) {
            ssize_t w = ::send(in_parent.fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) sent += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) in_parent.reset();
        }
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
    if (res.timed_out) ::kill(pid, SIGKILL);

    int status = 0;
    for (;;) {
        pid_t w = ::waitpid(pid, &status, res.timed_out ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (res.timed_out) continue;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Outputs closed but the program keeps running.
            res.timed_out = true;
            ::kill(pid, SIGKILL);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

}  // namespace zr
