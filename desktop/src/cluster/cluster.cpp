#include "cluster/cluster.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "cmd/command.h"
#include "vx/errors.h"
#include "vx/net.h"
#include "vx/text.h"

namespace zr {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNeedCall = "Set your callsign in Settings first: the cluster asks who you are.";
constexpr std::size_t kReadSize = 4096;

// Sends everything. A reset met by a send is not reported again to the next
// read (which then sees only an end of stream), so its text is kept in
// `*failure`.
bool send_all(int fd, std::string_view bytes, std::string* failure = nullptr) {
    auto sent = vx::net::send_all(fd, bytes);
    if (!sent && sent.error() == ECONNRESET && failure && failure->empty()) *failure = vx::os_error_text(ECONNRESET);
    return sent.has_value();
}

enum class ReadResult { Data, Idle, Closed, Lost };

// Waits at most `limit` for the node (a stop ends the wait at once).
ReadResult read_some(int fd, std::span<char> buf, std::chrono::milliseconds limit, const vx::net::Waker& waker,
                     std::size_t& got, std::string& error) {
    using Kind = vx::net::Received::Kind;
    auto r = vx::net::receive(fd, buf, limit, &waker);
    switch (r.kind) {
        case Kind::Data: got = r.size; return ReadResult::Data;
        case Kind::Closed: return ReadResult::Closed;
        case Kind::TimedOut:
        case Kind::Woken: return ReadResult::Idle;
        case Kind::Failed: break;
    }
    if (r.err == ESHUTDOWN) return ReadResult::Closed;
    error = vx::os_error_text(r.err);
    return ReadResult::Lost;
}

struct ReaderArgs {
    std::string host;
    std::uint16_t port;
    std::string call;  // trimmed and upper-cased
    std::shared_ptr<SharedCluster> shared;
    std::uint64_t conn;  // this connection's number
    ClusterTimings timings;
};

// One node: connect, refuse telnet options, log in with the callsign, then
// read lines and store the spots among them until stopped or closed. Every
// outcome is a status text for the node key; nothing is retried.
void cluster_reader_thread(std::stop_token stop_token, ReaderArgs a) {
    const std::string key = node_key(a.host, a.port);
    auto say = [&](const std::string& text) { set_cluster_status(*a.shared, key, a.conn, text); };
    // A stop request ends the connect and every read wait at once.
    vx::net::Waker waker;
    std::stop_callback wake_on_stop(stop_token, [&waker] { waker.wake(); });
    auto stopped = [&] { return stop_token.stop_requested(); };
    say("connecting");

    auto connected = vx::net::connect_tcp(a.host, std::to_string(a.port), a.timings.connect, &waker);
    if (!connected) {
        using Stage = vx::net::ConnectFailure::Stage;
        switch (connected.error().stage) {
            case Stage::Resolve: say("Could not find that host"); break;
            case Stage::TimedOut: say("Could not connect: connection timed out"); break;
            case Stage::Woken: say("disconnected"); break;
            case Stage::Connect: say("Could not connect: " + connected.error().text); break;
        }
        return;
    }
    const int fd = connected->fd();
    // The kernel's send time-out: a node that stops reading cannot hold the thread.
    vx::net::set_timeouts(fd, a.timings.read, a.timings.send);
    const auto t0 = Clock::now();

    std::string carry, seen, error, send_failure;
    char buf[kReadSize];
    std::size_t got = 0;

    // Login: wait for the node to ask who is connecting, at most a few seconds.
    while (Clock::now() - t0 < a.timings.login && !stopped()) {
        switch (read_some(fd, buf, a.timings.read, waker, got, error)) {
            case ReadResult::Idle: continue;
            case ReadResult::Closed: say(vx::cluster_close_message(seen, false, Clock::now() - t0)); return;
            case ReadResult::Lost: say("Connection lost: " + error); return;
            case ReadResult::Data: break;
        }
        auto out = vx::telnet_filter(carry, std::string_view(buf, got));
        if (!out.reply.empty()) send_all(fd, out.reply);
        seen += vx::utf8_lossy(out.data);
        if (vx::seen_login_prompt(seen)) break;
        // Bounded here too (after the look for the prompt, which needs only
        // the tail for a word split across reads): a node may send without
        // pause for the whole wait.
        vx::bound_seen_text(seen);
    }

    if (!send_all(fd, a.call + "\r\n")) {
        say("Connection closed");
        return;
    }
    say("connected");
    auto tn = Clock::now();
    int nudges = 0;
    bool got_spot = false;
    vx::LineAssembler lines;

    for (;;) {
        if (stopped()) {
            say("disconnected");
            return;
        }
        // Some nodes wait for a key press before their first output.
        if (nudges < a.timings.nudges && Clock::now() - tn > a.timings.nudge_gap) {
            send_all(fd, "\r\n", &send_failure);
            tn = Clock::now();
            ++nudges;
        }
        switch (read_some(fd, buf, a.timings.read, waker, got, error)) {
            case ReadResult::Idle: continue;
            case ReadResult::Closed:
                // A reset that a send met first leaves the read only an end of stream.
                if (!send_failure.empty()) say("Connection lost: " + send_failure);
                else say(vx::cluster_close_message(seen, got_spot, Clock::now() - t0));
                return;
            case ReadResult::Lost: say("Connection lost: " + error); return;
            case ReadResult::Data: break;
        }
        auto out = vx::telnet_filter(carry, std::string_view(buf, got));
        if (!out.reply.empty()) send_all(fd, out.reply, &send_failure);
        if (!got_spot) {
            seen += vx::utf8_lossy(out.data);
            vx::bound_seen_text(seen);
        }
        lines.feed(out.data, [&](std::string_view line) {
            if (auto spot = vx::parse_spot(vx::decode_node_line(line), key)) {
                store_spot(*a.shared, std::move(*spot));
                got_spot = true;
            }
        });
    }
}

}  // namespace

std::string node_key(std::string_view host, std::uint16_t port) {
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, port);
    std::string key(host);
    key.push_back(':');
    key.append(buf, r.ptr);
    return key;
}

bool set_cluster_status(SharedCluster& shared, const std::string& key, std::uint64_t conn, const std::string& text) {
    auto g = shared.lock();
    if (!g) return false;
    auto& owner = (*g)->owner[key];
    if (conn < owner) return false;
    owner = conn;
    (*g)->status[key] = text;
    return true;
}

void store_spot(SharedCluster& shared, ClusterSpot spot) {
    auto g = shared.lock();
    if (!g) return;
    auto& s = **g;
    spot.seq = ++s.seq;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    spot.got_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    s.spots.push_back(std::move(spot));
    while (s.spots.size() > kClusterSpotCap) s.spots.pop_front();
}

namespace {

// Moves the reader started last for `key` among the stopping ones; answers
// how to stop it. The caller asks it to stop once the key's status no longer
// belongs to it: a reader answers a stop at once with its last word.
std::optional<std::stop_source> retire_reader(ClusterConnections& c, const std::string& key) {
    auto it = c.readers.find(key);
    if (it == c.readers.end()) return std::nullopt;
    std::stop_source stop = it->second.thread.get_stop_source();
    c.stopping.push_back(std::move(it->second));
    c.readers.erase(it);
    return stop;
}

// Joins the stopping readers that have ended (which takes no time).
void join_ended(ClusterConnections& c) {
    std::erase_if(c.stopping, [](ClusterReader& r) {
        if (!r.ended->load()) return false;
        r.thread.join();
        return true;
    });
}

}  // namespace

std::expected<void, std::string> cluster_connect(Cluster& cluster, std::string_view host, std::uint16_t port,
                                                 std::string_view call) {
    std::string who = vx::to_upper(vx::trim_ws(call));
    if (who.empty()) return std::unexpected(std::string(kNeedCall));
    std::string key = node_key(host, port);
    std::uint64_t conn;
    std::optional<std::stop_source> replaced;
    {
        auto g = cluster.connections.lock();
        if (!g) return std::unexpected(g.error());
        auto& c = **g;
        if (c.closed) return std::unexpected(std::string("Could not start the cluster connection: the program is closing"));
        replaced = retire_reader(c, key);
        join_ended(c);
        conn = ++c.last_conn;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        ReaderArgs args{std::string(host), port, std::move(who), cluster.shared, conn, cluster.timings};
        try {
            c.readers.emplace(key, ClusterReader{ended, std::jthread([args = std::move(args), ended](std::stop_token st) {
                                                     cluster_reader_thread(std::move(st), args);
                                                     ended->store(true);
                                                 })});
        } catch (const std::system_error& e) {
            if (replaced) replaced->request_stop();
            return std::unexpected("Could not start the cluster connection: " + std::string(e.what()));
        }
    }
    // Claim the key for the new connection at once, so that the reader it
    // replaces falls silent even before the new thread has said anything;
    // only then is that reader told to stop.
    if (auto g = cluster.shared->lock()) {
        auto& owner = (*g)->owner[key];
        if (owner < conn) owner = conn;
    }
    if (replaced) replaced->request_stop();
    return {};
}

std::expected<void, std::string> cluster_disconnect(Cluster& cluster, std::string_view host, std::uint16_t port) {
    std::string key = node_key(host, port);
    // The status goes first: a reader still running answers the stop with
    // its last word ("disconnected"), which must not be erased after it.
    {
        auto g = cluster.shared->lock();
        if (!g) return std::unexpected(g.error());
        (*g)->status.erase(key);
    }
    auto g = cluster.connections.lock();
    if (!g) return std::unexpected(g.error());
    if (auto stop = retire_reader(**g, key)) stop->request_stop();
    join_ended(**g);
    return {};
}

void cluster_shutdown(Cluster& cluster) {
    std::vector<ClusterReader> all;
    if (auto g = cluster.connections.lock()) {
        auto& c = **g;
        c.closed = true;
        for (auto& [key, reader] : c.readers) all.push_back(std::move(reader));
        c.readers.clear();
        for (auto& reader : c.stopping) all.push_back(std::move(reader));
        c.stopping.clear();
    }
    // A poisoned lock leaves the readers to their own destructors, which
    // stop and join them just the same.
    for (auto& r : all) r.thread.request_stop();
    for (auto& r : all) r.thread.join();
}

std::expected<nlohmann::ordered_json, std::string> cluster_poll(Cluster& cluster, std::uint64_t after) {
    std::vector<ClusterSpot> spots;
    std::map<std::string, std::string> status;
    {
        auto g = cluster.shared->lock();
        if (!g) return std::unexpected(g.error());
        // Spots are in seq order: skip the ones the page has already seen.
        const auto& all = (*g)->spots;
        auto it = all.end();
        while (it != all.begin() && std::prev(it)->seq > after) --it;
        spots.assign(it, all.end());
        status = (*g)->status;
    }
    nlohmann::ordered_json out;
    out["spots"] = nlohmann::ordered_json::array();
    for (const auto& s : spots) out["spots"].push_back(spot_json(s));
    out["status"] = nlohmann::ordered_json::object();
    for (auto& [k, v] : status) out["status"][k] = v;
    return out;
}

nlohmann::ordered_json spot_json(const ClusterSpot& s) {
    nlohmann::ordered_json j;
    j["seq"] = s.seq;
    j["spotter"] = s.spotter;
    j["freq_khz"] = std::isfinite(s.freq_khz) ? nlohmann::ordered_json(s.freq_khz) : nlohmann::ordered_json(nullptr);
    j["dx_call"] = s.dx_call;
    j["comment"] = s.comment;
    j["time_utc"] = s.time_utc;
    j["source"] = s.source;
    j["got_ms"] = s.got_ms;
    return j;
}

Answer cmd_cluster_connect(App& app, const Args& args) {
    auto host = args.text("host");
    if (!host) return std::unexpected(host.error());
    auto port = args.u16("port");
    if (!port) return std::unexpected(port.error());
    auto call = args.text("call");
    if (!call) return std::unexpected(call.error());
    auto r = cluster_connect(app.cluster(), *host, *port, *call);
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

Answer cmd_cluster_disconnect(App& app, const Args& args) {
    auto host = args.text("host");
    if (!host) return std::unexpected(host.error());
    auto port = args.u16("port");
    if (!port) return std::unexpected(port.error());
    auto r = cluster_disconnect(app.cluster(), *host, *port);
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

Answer cmd_cluster_poll(App& app, const Args& args) {
    auto after = args.u64("after");
    if (!after) return std::unexpected(after.error());
    return cluster_poll(app.cluster(), *after);
}

}  // namespace zr
