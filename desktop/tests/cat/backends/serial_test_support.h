// Helpers for the serial CAT tests: a radio scripted byte for byte on a
// pseudo-terminal, and a Hamlib radio simulator joined to the program
// through a socat pty pair that traces the traffic.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_files.h"
#include "test_processes.h"

namespace zr::test {

using namespace std::chrono_literals;

inline std::string hex_of(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

// A radio that the test plays on the far side of a pseudo-terminal: whenever
// the bytes received since the last answer end with a command of the script,
// its answer is written back at once. The program opens `path()`.
class PtyRadio {
public:
    PtyRadio() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        path_ = ::ttyname(slave_);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        // The test keeps the slave open too, so that the master never sees a
        // hang-up between the program's opens.
        reader_ = std::thread([this] { serve(); });
    }
    ~PtyRadio() {
        stop();
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& path() const { return path_; }

    void answer(const std::string& cmd, const std::string& reply) {
        std::lock_guard lk(mu_);
        answers_[cmd] = reply;
    }
    // From now on the radio answers nothing and sends a digit every 20 ms,
    // never ending a reply, as a radio set to another speed seems to.
    void babble() { babbling_ = true; }
    // Writes bytes towards the program now, as a radio's late answer would.
    void inject(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    // The line settings the program gave the port (the master reads the
    // slave's).
    termios line_settings() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }
    // Everything the program has sent.
    std::string received() {
        std::lock_guard lk(mu_);
        return received_;
    }
    bool wait_received(const std::string& needle, std::chrono::milliseconds limit = 10s) {
        return eventually([&] { return received().find(needle) != std::string::npos; }, limit);
    }
    // The radio's end goes away: the program's writes fail from now on.
    void hang_up() {
        stop();
        ::close(master_);
        master_ = -1;
    }

private:
    void stop() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    void serve() {
        std::string pending;
        while (!stop_) {
            // Never blocks: a full terminal just drops the digit.
            if (pollfd w{master_, POLLOUT, 0}; babbling_ && ::poll(&w, 1, 0) == 1) (void)!::write(master_, "0", 1);
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard lk(mu_);
            received_.append(buf, static_cast<std::size_t>(n));
            if (babbling_) continue;
            pending.append(buf, static_cast<std::size_t>(n));
            for (const auto& [cmd, reply] : answers_) {
                if (pending.size() >= cmd.size() && pending.compare(pending.size() - cmd.size(), cmd.size(), cmd) == 0) {
                    (void)::write(master_, reply.data(), reply.size());
                    pending.clear();
                    break;
                }
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::mutex mu_;
    std::map<std::string, std::string> answers_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> babbling_{false};
    std::thread reader_;
};

// One of the radio simulators built into the build folder, on end A of a
// socat pty pair; the program opens end B. socat writes every transfer as
// hex to its log, which `sent()` reads back.
class SimPair {
public:
    explicit SimPair(const std::string& sim) {
        const auto d = dir_.path();
        socat_.emplace(std::vector<std::string>{"socat", "-x", "pty,raw,echo=0,link=" + (d / "ttyA").string(),
                                                "pty,raw,echo=0,link=" + (d / "ttyB").string()},
                       d / "socat.log");
        if (!eventually([&] { return std::filesystem::exists(d / "ttyA") && std::filesystem::exists(d / "ttyB"); }))
            return;
        sim_.emplace(std::vector<std::string>{std::string(ZR_SIM_DIR) + "/" + sim, (d / "ttyA").string()},
                     d / "sim.log");
        // The simulator names its device once it has opened it.
        ready_ = eventually([&] { return zr_test::slurp(d / "sim.log").find("name=") != std::string::npos; });
    }
    ~SimPair() {
        sim_.reset();
        if (socat_) socat_->stop(SIGTERM);
    }
    bool ready() const { return ready_; }
    std::string port() const { return (dir_.path() / "ttyB").string(); }

    // Every byte the program has sent to the simulator, in order.
    std::string sent() const {
        std::istringstream log(zr_test::slurp(dir_.path() / "socat.log"));
        std::string line, out;
        bool from_program = false;
        while (std::getline(log, line)) {
            if (!line.empty() && (line[0] == '<' || line[0] == '>')) {
                from_program = line[0] == '<';  // end B, the program, to end A
                continue;
            }
            if (!from_program || line.empty() || line[0] != ' ') continue;
            std::istringstream bytes(line);
            std::string h;
            while (bytes >> h) out.push_back(static_cast<char>(std::stoi(h, nullptr, 16)));
        }
        return out;
    }
    bool wait_sent(const std::string& needle, std::chrono::milliseconds limit = 10s) const {
        return eventually([&] { return sent().find(needle) != std::string::npos; }, limit);
    }

    // Hamlib's rigctl against the same simulator (the program must have let
    // the port go): what it prints for `cmd`.
    std::string rigctl(int model, const std::string& cmd) const {
        const auto out = dir_.path() / "rigctl.out";
        std::filesystem::remove(out);
        Child c({"rigctl", "-m", std::to_string(model), "-r", port(), cmd}, out);
        EXPECT_TRUE(c.wait_exit(30s)) << "rigctl did not finish";
        return zr_test::slurp(out);
    }

private:
    TempDir dir_;
    std::optional<Child> socat_;
    std::optional<Child> sim_;
    bool ready_ = false;
};

}  // namespace zr::test
