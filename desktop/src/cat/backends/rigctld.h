// The rigctld back end: a Hamlib rigctld server over one TCP connection,
// speaking its line protocol (one request line, one or two reply lines).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cat/cat.h"

namespace zr {

// Longest reply line accepted, line feed included. Anything longer means the
// peer is not a rigctld server we understand.
inline constexpr std::size_t kRigctldMaxLine = 8192;

// The TCP connect waits at most this long, and so does each whole exchange
// (one request and every line of its reply), however slowly the bytes come.
inline constexpr int kRigctldTimeoutMs = 3000;

// Hamlib's rigctld (4.5) now and then resets or closes a connection it has
// just accepted: the thread of a connection that is closing closes its
// descriptor twice, and a connection accepted in between may have been given
// that number. A connect that meets such a drop before its first answer opens
// the connection again. The pause before it, 50 ms, gives that thread ample
// time to finish closing (it does nothing else in between), yet is too short
// for the operator to notice. Such a race comes once in ten to a hundred
// connects, so four connections dropped in a row are a server that drops
// every connection: that error is reported, after 150 ms of pauses.
inline constexpr int kRigctldConnectAttempts = 4;
inline constexpr std::chrono::milliseconds kRigctldRedialPause{50};

class RigctldClient : public Rig {
public:
    // Takes ownership of both handles of one connection. When `stop` is set,
    // the exchange under way ends at once and every later one fails.
    RigctldClient(std::string name, int read_fd, int write_fd, std::shared_ptr<StopFlag> stop = nullptr,
                  std::chrono::milliseconds exchange_limit = std::chrono::milliseconds(kRigctldTimeoutMs));
    ~RigctldClient() override;
    RigctldClient(const RigctldClient&) = delete;
    RigctldClient& operator=(const RigctldClient&) = delete;

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;
    std::optional<std::string> link_lost() const override { return lost_; }
    bool link_late() const override { return late_; }
    // Whether the server reset or closed the link (rather than not answering
    // in time, or the stop flag ending it).
    bool dropped() const { return dropped_; }

    // Sends one request line; this starts an exchange and its deadline.
    std::expected<void, std::string> write_line(std::string_view cmd);
    // Reads one reply line of the exchange under way, trimmed.
    std::expected<std::string, std::string> read_line();
    // Sends a set command and checks for "RPRT 0".
    std::expected<void, std::string> exchange(const std::string& cmd);
    // The "f" request.
    std::expected<std::uint64_t, std::string> get_freq();
    // The probe of a new connection: the "f" request, its exchange ended by
    // `by` at the latest.
    std::expected<std::uint64_t, std::string> probe(std::chrono::steady_clock::time_point by);

private:
    // Closes the connection for good; later calls fail with `why`, and
    // link_lost() gives `lost` unless the stop flag ended it. Used when the
    // server went away, and after a failed or timed-out exchange, whose late
    // reply would otherwise be taken as the answer to the next request.
    void close_link(std::string why, std::string lost);
    // The error of a failed wait or transfer; drops the link (a late reply
    // would otherwise answer the next request).
    std::string fail_exchange(int err);

    std::string name_;
    int rfd_;
    int wfd_;
    std::array<char, 8192> buf_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::optional<std::string> closed_;
    std::optional<std::string> lost_;
    bool late_ = false;     // closed because an exchange timed out
    bool dropped_ = false;  // the server reset or closed the link
    std::shared_ptr<StopFlag> stop_;
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point until_;
};

// Resolves host and port, connects to the first address, sets no-delay, and
// probes the server with one frequency read. Setting `stop` ends the probe at
// once. `late`, when given, is set when the server took the connection but
// the probe timed out. A connection the server resets or closes before the
// probe's answer is opened again after kRigctldRedialPause, up to `attempts`
// connections in all; together they stay within the bounds of one attempt
// (the connect's time-out and the probe's). A refusal, a time-out and any
// answer end the call at once.
std::expected<std::unique_ptr<Rig>, std::string> open_rigctld(const std::string& host, std::uint16_t port,
                                                              std::shared_ptr<StopFlag> stop = nullptr,
                                                              bool* late = nullptr, int attempts = 1);

}  // namespace zr
