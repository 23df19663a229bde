// flrig's XML-RPC interface as text: the HTTP request carrying one call, the
// framing and reading of its answer, and the choice of mode names. The XML
// itself is written and read by xmlrpc-c. No sockets here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vx {

// One call parameter: a text, an integer, or a frequency in hertz (sent as
// a floating-point value, the type flrig expects for frequencies).
struct FlrigHz {
    std::uint64_t hz;
};
using FlrigParam = std::variant<std::string, std::int32_t, FlrigHz>;

// The whole HTTP/1.1 POST of one call to "/RPC2", "Connection: close".
std::expected<std::string, std::string> flrig_request(std::string_view host, std::uint16_t port,
                                                      std::string_view method,
                                                      const std::vector<FlrigParam>& params);

// The size of the whole answer once its headers have arrived and announce
// a Content-Length; nothing while that is not known (the answer then ends
// when the server closes the connection).
std::optional<std::size_t> flrig_answer_size(std::string_view bytes);

// The values of an answer, leaves of arrays and structs included, in order,
// each trimmed; or the error text: no header end, a status other than 200,
// a fault, or a body that is no XML-RPC answer.
std::expected<std::vector<std::string>, std::string> flrig_answer_values(std::string_view bytes);

// A frequency value in hertz, rounded half away from zero and limited to
// the 64-bit range; nothing when it is not a decimal number.
std::optional<std::uint64_t> flrig_freq_hz(std::string_view value);

// The radio's own spelling of `name` from its mode list (ASCII letter case
// ignored), or `name` itself when the list has no such entry.
std::string flrig_mode_spelling(const std::vector<std::string>& modes, const std::string& name);

// The radio's upper-sideband data mode from its mode list; nothing for an
// empty list.
std::optional<std::string> pick_data_mode(const std::vector<std::string>& modes);

}  // namespace vx
