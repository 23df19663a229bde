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
                                                                           BridgeTimeouts t = {});
    // A bridge over a child's two ends, `in` (a socket) and `out`; it owns
    // both, and the child when there is one.
    OmniRigBridge(int in, int out, BridgeTimeouts t, std::optional<ChildProcess> child = std::nullopt);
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
        bool ended = false;  // the reader has stopped
    };
    static void read_lines(int out, int wake, std::shared_ptr<Lines> lines);
    void close();

    std::optional<ChildProcess> child_;
    int in_ = -1;
    int out_ = -1;
    int wake_ = -1;  // an eventfd that stops the reader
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
std::expected<std::unique_ptr<Rig>, std::string> open_omnirig(std::uint8_t rig,
                                                               const std::filesystem::path& bridge_dir,
                                                               BridgeTimeouts t = {});

}  // namespace zr
