#include "cluster/cluster.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/dispatcher.h"
#include "vx/adif_backup.h"
#include "vx/text.h"

namespace zr {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNeedCall = "Set your callsign in Settings first: the cluster asks who you are.";
constexpr std::size_t kReadSize = 4096;

std::string upper(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// Connects to `ai`, giving up after `limit`; on failure the system's error
// text ("connection timed out" for the limit).
std::expected<int, std::string> connect_within(const addrinfo& ai, std::chrono::milliseconds limit) {
    Socket sock(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (sock.fd() < 0) return std::unexpected(vx::os_error_text(errno));
    if (::connect(sock.fd(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(vx::os_error_text(errno));
        auto deadline = Clock::now() + limit;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::unexpected(std::string("connection timed out"));
            pollfd p{sock.fd(), POLLOUT, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::unexpected(vx::os_error_text(errno));
            if (r == 0) return std::unexpected(std::string("connection timed out"));
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return std::unexpected(vx::os_error_text(err));
    }
    int flags = ::fcntl(sock.fd(), F_GETFL);
    if (flags >= 0) ::fcntl(sock.fd(), F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(sock.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock.release();
}

// One complete write; MSG_NOSIGNAL so that a closed peer is an error, not a
// signal that ends the program.
// Sends everything. A reset met by a send is not reported again to the next
// read (which then sees only an end of stream), so its text is kept in
// `*failure`.
bool send_all(int fd, std::string_view bytes, std::string* failure = nullptr) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno == ECONNRESET && failure && failure->empty()) *failure = vx::os_error_text(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

enum class ReadResult { Data, Idle, Closed, Lost };

ReadResult read_some(int fd, char* buf, std::size_t& got, std::string& error) {
    ssize_t n = ::recv(fd, buf, kReadSize, 0);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        return ReadResult::Data;
    }
    if (n == 0) return ReadResult::Closed;
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return ReadResult::Idle;
    if (err == ESHUTDOWN) return ReadResult::Closed;
    error = vx::os_error_text(err);
    return ReadResult::Lost;
}

struct ReaderArgs {
    std::string host;
    std::uint16_t port;
    std::string call;  // trimmed and upper-cased
    std::shared_ptr<SharedCluster> shared;
    ClusterStopFlag stop;
    std::uint64_t conn;  // this connection's number
    ClusterTimings timings;
};

// One node: connect, refuse telnet options, log in with the callsign, then
// read lines and store the spots among them until stopped or closed. Every
// outcome is a status text for the node key; nothing is retried.
void cluster_reader_thread(ReaderArgs a) {
    const std::string key = node_key(a.host, a.port);
    auto say = [&](const std::string& text) { set_cluster_status(*a.shared, key, a.conn, text); };
    say("connecting");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    char port_text[8];
    *std::to_chars(port_text, port_text + sizeof port_text - 1, a.port).ptr = '\0';
    // A NUL inside the host would silently look up a shorter name.
    if (a.host.find('\0') != std::string::npos || ::getaddrinfo(a.host.c_str(), port_text, &hints, &found) != 0 ||
        !found) {
        say("Could not find that host");
        return;
    }
    auto connected = connect_within(*found, a.timings.connect);
    ::freeaddrinfo(found);
    if (!connected) {
        say("Could not connect: " + connected.error());
        return;
    }
    Socket sock(*connected);
    const int fd = sock.fd();
    auto rcv = to_timeval(a.timings.read), snd = to_timeval(a.timings.send);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
    const auto t0 = Clock::now();

    std::string carry, seen, error, send_failure;
    char buf[kReadSize];
    std::size_t got = 0;

    // Login: wait for the node to ask who is connecting, at most a few seconds.
    while (Clock::now() - t0 < a.timings.login && !a.stop->load()) {
        switch (read_some(fd, buf, got, error)) {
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
        if (a.stop->load()) {
            say("disconnected");
            return;
        }
        // Some nodes wait for a key press before their first output.
        if (nudges < a.timings.nudges && Clock::now() - tn > a.timings.nudge_gap) {
            send_all(fd, "\r\n", &send_failure);
            tn = Clock::now();
            ++nudges;
        }
        switch (read_some(fd, buf, got, error)) {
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

// Tells the reader started last for `key` to end, and forgets its flag.
static void stop_reader(ClusterConnections& c, const std::string& key) {
    if (auto it = c.stop.find(key); it != c.stop.end()) {
        it->second->store(true);
        c.stop.erase(it);
    }
}

std::expected<void, std::string> cluster_connect(Cluster& cluster, std::string_view host, std::uint16_t port,
                                                 std::string_view call) {
    std::string who = upper(vx::trim_ws(call));
    if (who.empty()) return std::unexpected(std::string(kNeedCall));
    std::string key = node_key(host, port);
    std::uint64_t conn;
    {
        auto g = cluster.connections.lock();
        if (!g) return std::unexpected(g.error());
        stop_reader(**g, key);
        auto flag = std::make_shared<std::atomic<bool>>(false);
        conn = ++(*g)->last_conn;
        try {
            std::thread(cluster_reader_thread,
                        ReaderArgs{std::string(host), port, std::move(who), cluster.shared, flag, conn, cluster.timings})
                .detach();
        } catch (const std::system_error& e) {
            return std::unexpected("Could not start the cluster connection: " + std::string(e.what()));
        }
        (*g)->stop.emplace(key, std::move(flag));
    }
    // Claim the key for the new connection at once, so that the reader it
    // replaces falls silent even before the new thread has said anything.
    if (auto g = cluster.shared->lock()) {
        auto& owner = (*g)->owner[key];
        if (owner < conn) owner = conn;
    }
    return {};
}

std::expected<void, std::string> cluster_disconnect(Cluster& cluster, std::string_view host, std::uint16_t port) {
    std::string key = node_key(host, port);
    {
        auto g = cluster.connections.lock();
        if (!g) return std::unexpected(g.error());
        stop_reader(**g, key);
    }
    auto g = cluster.shared->lock();
    if (!g) return std::unexpected(g.error());
    (*g)->status.erase(key);
    return {};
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
