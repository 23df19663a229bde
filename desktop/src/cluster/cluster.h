// DX-cluster connections: the shared spot buffer and node status texts, one
// reader thread per node, and the three commands through which the page
// connects nodes and polls their spots.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/command.h"
#include "vx/cluster.h"
#include "vx/poison_mutex.h"

namespace zr {

using ClusterSpot = vx::ClusterSpot;

// The page's poll answer never holds more spots than this.
inline constexpr std::size_t kClusterSpotCap = 400;

// What the reader threads share with the commands (the shared lock).
struct ClusterShared {
    std::deque<ClusterSpot> spots;  // oldest first, every node mixed
    // Node key -> latest status text. Kept sorted so that the page, which
    // compares the status object as text, sees a stable order.
    std::map<std::string, std::string> status;
    std::uint64_t seq = 0;  // number of the last stored spot; never reused
    // Node key -> number of the newest connection started for it. Only that
    // connection may write the key's status, so an older reader that is still
    // winding down can never overwrite the newer one's text.
    std::map<std::string, std::uint64_t> owner;
};

using SharedCluster = vx::PoisonMutex<ClusterShared>;

// One node connection's reader thread. A stop request ends its connect and
// read waits at once (not a name look-up, nor a send, which the send time-out
// bounds); it closes its socket itself as it ends, and sets `ended`
// just before, so that joining it then never waits.
struct ClusterReader {
    std::shared_ptr<std::atomic<bool>> ended;
    std::jthread thread;
};

// Held only by the commands (the connections lock).
struct ClusterConnections {
    std::map<std::string, ClusterReader> readers;  // node key -> the connection started last
    // Readers told to stop: each is joined at the next connect or disconnect
    // once it has ended, and all of them at cluster_shutdown. A reader still
    // looking up a name cannot be woken, and the command waiting for it would
    // freeze the window.
    std::vector<ClusterReader> stopping;
    std::uint64_t last_conn = 0;  // connections numbered in the order they were started
    bool closed = false;          // after cluster_shutdown no reader starts
};

// How long a node connection waits for each step.
struct ClusterTimings {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds read{400};   // each read wait (a stop ends it at once)
    std::chrono::milliseconds login{4000};  // longest wait for a login prompt
    std::chrono::milliseconds nudge_gap{1200};
    int nudges = 4;                         // empty lines sent after the login
    std::chrono::milliseconds send{10000};  // a node that stops reading cannot hold the thread
};

// The two locks are never held together.
struct Cluster {
    std::shared_ptr<SharedCluster> shared = std::make_shared<SharedCluster>();
    vx::PoisonMutex<ClusterConnections> connections;
    ClusterTimings timings;  // for the connections started from now on
};

// Stops every reader and waits until all have ended (the program's end, the
// end of a test); no reader starts afterwards.
void cluster_shutdown(Cluster& cluster);

// "host:port", the host exactly as given.
std::string node_key(std::string_view host, std::uint16_t port);

// Writes the key's status text if connection `conn` is still the newest for
// the key (claiming the key when it is newer); false when it was superseded.
bool set_cluster_status(SharedCluster& shared, const std::string& key, std::uint64_t conn, const std::string& text);

// Numbers and time-stamps the spot and appends it, dropping the oldest
// beyond kClusterSpotCap.
void store_spot(SharedCluster& shared, ClusterSpot spot);

// Starts a reader thread for the node, stopping the one running for the same
// key; fails only for a blank callsign.
std::expected<void, std::string> cluster_connect(Cluster& cluster, std::string_view host, std::uint16_t port,
                                                 std::string_view call);
// Forgets the node's status text and stops its connection; a reader that was
// still running then leaves "disconnected" as its last word.
std::expected<void, std::string> cluster_disconnect(Cluster& cluster, std::string_view host, std::uint16_t port);
// The spots numbered above `after`, oldest first, and every node's status.
std::expected<nlohmann::ordered_json, std::string> cluster_poll(Cluster& cluster, std::uint64_t after);

nlohmann::ordered_json spot_json(const ClusterSpot& spot);

Answer cmd_cluster_connect(App& app, const Args& args);
Answer cmd_cluster_disconnect(App& app, const Args& args);
Answer cmd_cluster_poll(App& app, const Args& args);

}  // namespace zr
