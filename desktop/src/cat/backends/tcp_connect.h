// Opening a TCP connection for a radio back end: the host resolved with its
// port, the first address only, a connect that gives up after a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace zr {

struct TcpFailure {
    enum class Stage {
        Resolve,    // the name could not be resolved; `text` is the resolver's
        NoAddress,  // it resolved to nothing
        Connect,    // no connection within the time-out; `text` is the system's
    } stage;
    std::string text;
};

// A connected blocking socket (close-on-exec), or why there is none.
std::expected<int, TcpFailure> tcp_connect_first(const std::string& host, std::uint16_t port,
                                                 std::chrono::milliseconds limit);

}  // namespace zr
