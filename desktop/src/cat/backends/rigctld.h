// The rigctld back end: a Hamlib rigctld server over one TCP connection,
// speaking its line protocol (one request line, one or two reply lines).
#pragma once

#include <array>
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

// Each connect, read and write waits at most this long.
inline constexpr int kRigctldTimeoutMs = 3000;

class RigctldClient : public Rig {
public:
    // Takes ownership of both handles of one connection.
    RigctldClient(std::string name, int read_fd, int write_fd);
    ~RigctldClient() override;
    RigctldClient(const RigctldClient&) = delete;
    RigctldClient& operator=(const RigctldClient&) = delete;

    std::expected<RigStatus, std::string> status() override;
    std::expected<void, std::string> set_freq(std::uint64_t hz) override;
    std::expected<void, std::string> set_data_mode() override;
    std::expected<void, std::string> set_mode(const std::string& mode) override;
    std::expected<void, std::string> set_ptt(bool on) override;

    // Sends one request line.
    std::expected<void, std::string> write_line(std::string_view cmd);
    // Reads one reply line, trimmed.
    std::expected<std::string, std::string> read_line();
    // Sends a set command and checks for "RPRT 0".
    std::expected<void, std::string> exchange(const std::string& cmd);
    // The "f" request; also the probe of a new connection.
    std::expected<std::uint64_t, std::string> get_freq();

private:
    // Closes the connection for good; later calls fail with `why`. Used when
    // the server went away, and after a failed or timed-out exchange, whose
    // late reply would otherwise be taken as the answer to the next request.
    void close_link(std::string why);

    std::string name_;
    int rfd_;
    int wfd_;
    std::array<char, 8192> buf_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::optional<std::string> closed_;
};

// A frequency reply in hertz (decimal, maybe with a fraction) as whole hertz:
// the fraction dropped, negative and NaN as 0, too large as the largest value.
// Nothing when the line is not a number.
std::optional<std::uint64_t> rigctld_freq_hz(std::string_view line);

// Resolves host and port, connects to the first address, sets the time-outs
// and no-delay, and probes the server with one frequency read.
std::expected<std::unique_ptr<Rig>, std::string> open_rigctld(const std::string& host, std::uint16_t port);

}  // namespace zr
