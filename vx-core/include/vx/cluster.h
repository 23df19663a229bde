// DX-cluster line handling: the "DX de" spot parser, the telnet option filter
// that refuses everything a node offers, the line assembly of a node's stream
// and the texts a connection reports. Pure functions and small value types; the
// sockets and threads live with the program.
#pragma once

#include "vx/text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// One DX spot. `seq` and `got_ms` are set when the spot is stored.
struct ClusterSpot {
    std::uint64_t seq = 0;
    std::string spotter;
    double freq_khz = 0;
    std::string dx_call;
    std::string comment;
    std::string time_utc;  // "HHMM"
    std::string source;    // node key "host:port"
    std::uint64_t got_ms = 0;
};

// Reads one line of a node (UTF-8, possibly still ending in CR LF) as a spot,
// or nothing when it is not a "DX de " spot line. `source` is the node key.
std::optional<ClusterSpot> parse_spot(std::string_view line, std::string_view source);

// Telnet bytes.
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;

struct TelnetOut {
    std::string data;   // the node's text with every telnet command removed
    std::string reply;  // refusals to send back, in the order of the requests
};

// Filters one read: `carry` holds the unfinished telnet command of the last
// read and is replaced by the unfinished command at the end of this one. An
// unfinished subnegotiation is carried only as far as needed to find its end,
// so the carry never holds more than three bytes.
TelnetOut telnet_filter(std::string& carry, std::string_view bytes);

// Splits a node's stream into lines (each ending with its line feed). A line
// longer than `cap` bytes keeps its first `cap` bytes; the rest up to the line
// feed is dropped, so a node that never ends a line cannot exhaust memory.
class LineAssembler {
public:
    static constexpr std::size_t kDefaultCap = 8192;
    explicit LineAssembler(std::size_t cap = kDefaultCap) : cap_(cap) {}

    // Calls on_line(std::string_view) for every line completed by `data`.
    template <class F>
    void feed(std::string_view data, F&& on_line) {
        while (!data.empty()) {
            auto lf = data.find('\n');
            std::string_view part = data.substr(0, lf == std::string_view::npos ? data.size() : lf);
            if (buf_.size() < cap_) buf_.append(part.substr(0, cap_ - buf_.size()));
            if (lf == std::string_view::npos) return;
            buf_.push_back('\n');
            on_line(std::string_view(buf_));
            buf_.clear();
            data.remove_prefix(lf + 1);
        }
    }
    std::size_t pending() const { return buf_.size(); }

private:
    std::size_t cap_;
    std::string buf_;
};


// A line of a node as text: well-formed UTF-8 is kept, and each byte that is
// not part of a well-formed sequence is read as ISO-8859-1 (nodes pass their
// users' 8-bit comments through unchanged).
std::string decode_node_line(std::string_view bytes);

// Keeps what a node said before its first spot small: over 2000 bytes, only
// the last 1000 characters stay. `seen` must be valid UTF-8.
void bound_seen_text(std::string& seen);

// Whether the node has asked who is connecting ("login", "call", "enter your"
// or "name:" in any letter case).
bool seen_login_prompt(std::string_view seen);

// The status text for a node that closed the connection: with spots stored,
// how long it lasted; otherwise the node's last words (at most 90 characters),
// or a plain sentence when it said nothing.
std::string cluster_close_message(std::string_view seen, bool got_spot, std::chrono::nanoseconds since_connect);

}  // namespace vx
