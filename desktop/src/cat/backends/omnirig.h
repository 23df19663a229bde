// The OmniRig back end: OmniRig is a Windows COM server, reached through a
// small PowerShell script that this back end writes and runs as a child
// process. Requests go to the script's standard input one line at a time;
// a reader thread passes its standard output on, one line at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cat/cat.h"
#include "sys/child_run.h"
#include "vx/net.h"

namespace zr {

struct BridgeTimeouts {
    std::chrono::milliseconds init{20000};      // "INIT": OmniRig may have to start first
    std::chrono::milliseconds exchange{5000};   // every other request
    std::chrono::milliseconds quit_grace{1000}; // for the script to end after "QUIT"
    std::chrono::milliseconds kill_wait{2000};  // for the child to end once killed
};

class OmniRigBridge : public Rig {
public:
    // Starts `program` on `script` with the bridge's argument list.
    static std::expected<std::unique_ptr<OmniRigBridge>, std::string> start(const std::string& program,
                                                                           const std::filesystem::path& script,
                                                                           BridgeTimeouts t = {},
                                                                           std::shared_ptr<StopFlag> stop = nullptr);
    // A bridge over a child's two ends, `in` (a socket) and `out`; it owns
    // both, and the child when there is one. Setting `stop` ends the
    // exchange under way at once, and every later one; a child that was
    // left with a request unanswered is then killed without the grace.
    OmniRigBridge(int in, int out, BridgeTimeouts t, std::optional<ChildProcess> child = std::nullopt,
                  std::shared_ptr<StopFlag> stop = nullptr);
    ~OmniRigBridge() override;
    OmniRigBridge(const OmniRigBridge&) = delete;
    OmniRigBridge& operator=(const OmniRigBridge&) = delete;

    void set_name(std::string name) { name_ = std::move(name); }
    // Lines received and not taken yet.
    std::size_t waiting_lines();

    // One request and the next line that comes back within `timeout`.
    std::expected<std::string, std::string> exchange(const std::string& request, std::chrono::milliseconds timeout);
    // A request answered "OK" on success.
    std::expected<void, std::string> command(const std::string& request);

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;

private:
    struct Lines {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> queue;
        bool ended = false;    // the reader has stopped
        bool stopped = false;  // by the stop flag
    };
    static void read_lines(int out, const vx::net::Waker* close, std::shared_ptr<StopFlag> stop,
                           std::shared_ptr<Lines> lines);
    void close();
    const vx::net::Waker* stop_waker() const { return stop_ ? stop_->waker() : nullptr; }

    std::optional<ChildProcess> child_;
    int in_ = -1;
    int out_ = -1;
    vx::net::Waker closing_;  // stops the reader when the bridge closes
    std::shared_ptr<StopFlag> stop_;
    bool cut_short_ = false;  // the stop flag ended an exchange under way
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    std::thread reader_;
    BridgeTimeouts t_;
    std::string name_;
};

// The PowerShell programs to try, in order.
std::vector<std::string> powershell_candidates();

// The text of "omnirig_bridge.ps1".
std::string_view omnirig_bridge_script();

// The back end for `cat_connect`: writes the script into `bridge_dir`, then
// tries each PowerShell program until one answers "INIT" for rig `rig`.
// Setting `stop` ends the attempt at once.
std::expected<std::unique_ptr<Rig>, std::string> open_omnirig(std::uint8_t rig,
                                                               const std::filesystem::path& bridge_dir,
                                                               BridgeTimeouts t = {},
                                                               std::shared_ptr<StopFlag> stop = nullptr);

}  // namespace zr
