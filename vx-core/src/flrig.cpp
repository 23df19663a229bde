/*
 * Talks XML-RPC over HTTP to a rig-control server. flrig_request uses xmlrpc-c to encode a method
 * and its parameters into a POST to /RPC2, and that request asks the server to close the
 * connection afterwards. The caller keeps reading until flrig_answer_size, which is known once the
 * whole header is in, shows the answer is complete. flrig_answer_values then checks for status 200
 * and flattens the XML-RPC result into trimmed leaf texts, or gives the fault text. The other
 * functions read a frequency answer and choose a mode name in the server's own spelling.
 */
#include "vx/flrig.h"

#include <charconv>
#include <exception>

#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include "vx/text.h"

namespace vx {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";


// Collects the leaf values of `v` in order as trimmed texts.
void collect_leaves(const xmlrpc_c::value& v, std::vector<std::string>& out) {
    using V = xmlrpc_c::value;
    std::string text;
    // Arrays and structs are walked depth-first. Struct members come in the key order of the map,
    // not their order in the answer. A nil adds an empty text, and a type not listed here adds
    // nothing.
    switch (v.type()) {
        case V::TYPE_ARRAY:
            for (const auto& item : xmlrpc_c::value_array(v).vectorValueValue()) collect_leaves(item, out);
            return;
        case V::TYPE_STRUCT:
            for (const auto& [name, item] : static_cast<std::map<std::string, V>>(xmlrpc_c::value_struct(v)))
                collect_leaves(item, out);
            return;
        case V::TYPE_STRING: text = static_cast<std::string>(xmlrpc_c::value_string(v)); break;
        case V::TYPE_INT: text = std::to_string(static_cast<int>(xmlrpc_c::value_int(v))); break;
        case V::TYPE_I8: text = std::to_string(static_cast<xmlrpc_int64>(xmlrpc_c::value_i8(v))); break;
        case V::TYPE_BOOLEAN: text = static_cast<bool>(xmlrpc_c::value_boolean(v)) ? "1" : "0"; break;
        case V::TYPE_DOUBLE: {
            char buf[64];
            // This is the shortest text that reads back to the same double, so 14074000.0 gives
            // "14074000".
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(xmlrpc_c::value_double(v)));
            text.assign(buf, r.ptr);
            break;
        }
        case V::TYPE_DATETIME: text = xmlrpc_c::value_datetime(v).iso8601Value(); break;
        case V::TYPE_BYTESTRING: {
            auto bytes = xmlrpc_c::value_bytestring(v).vectorUcharValue();
            text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        }
        case V::TYPE_NIL: break;
        default: return;
    }
    out.emplace_back(trim_ws(text));
}

// The leaf values of an XML-RPC answer body, its fault text, or "bad reply
// from FLRig" when the body is no XML-RPC answer. A body with a document
// type declaration is refused unread: no XML-RPC answer has one, and its
// entities could make a small answer expand without bound.
std::expected<std::vector<std::string>, std::string> body_values(std::string_view body) {
    const std::string bad = "bad reply from FLRig";
    if (body.find("<!DOCTYPE") != std::string_view::npos) return std::unexpected(bad);
    // The outcome is read where it was parsed and never copied: the fault
    // part of a successful one is left unset by the library.
    xmlrpc_c::rpcOutcome outcome;
    try {
        xmlrpc_c::xml::parseResponse(std::string(body), &outcome);
    } catch (const std::exception&) {
        return std::unexpected(bad);
    }
    if (!outcome.succeeded()) {
        std::string text(trim_ws(outcome.getFault().getDescription()));
        return std::unexpected(text.empty() ? "unknown fault" : text);
    }
    std::vector<std::string> values;
    // A single value gives one text, and an array such as ["USB","LSB"] gives one text per item.
    collect_leaves(outcome.getResult(), values);
    return values;
}

}  // namespace

std::expected<std::string, std::string> flrig_request(std::string_view host, std::uint16_t port,
                                                      std::string_view method,
                                                      const std::vector<FlrigParam>& params) {
    std::string body;
    try {
        xmlrpc_c::paramList list;
        for (const auto& p : params) {
            if (auto* s = std::get_if<std::string>(&p)) list.add(xmlrpc_c::value_string(*s));
            else if (auto* i = std::get_if<std::int32_t>(&p)) list.add(xmlrpc_c::value_int(*i));
            else list.add(xmlrpc_c::value_double(static_cast<double>(std::get<FlrigHz>(p).hz)));
        }
        xmlrpc_c::xml::generateCall(std::string(method), list, &body);
    } catch (const std::exception& e) {
        // Only text that XML cannot carry (control characters) gets here.
        return std::unexpected("cannot write the FLRig request: " + std::string(e.what()));
    }
    std::string req = "POST /RPC2 HTTP/1.1\r\n";
    req += "Host: " + std::string(host) + ":" + std::to_string(port) + "\r\n";
    req += "User-Agent: ZOR-Decoder\r\n";
    req += "Content-Type: text/xml\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "Connection: close\r\n\r\n";
    req += body;
    return req;
}

// Gives nothing until the blank line that ends the header has arrived. It also gives nothing when
// there is no Content-Length header, or when its value is not plain digits or would overflow; the
// first Content-Length header decides. With the header ending at offset 100 and "Content-Length:
// 250", the answer is 100 + 4 + 250 = 354 bytes.
std::optional<std::size_t> flrig_answer_size(std::string_view bytes) {
    auto end = bytes.find(kHeaderEnd);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view head = bytes.substr(0, end);
    // Header lines after the status line.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        std::size_t from = at + 2;
        std::size_t next = head.find("\r\n", from);
        // The last header line has no CRLF after it inside head, so it runs to the end of head.
        std::string_view line = head.substr(from, next == std::string_view::npos ? next : next - from);
        at = next;
        auto colon = line.find(':');
        // The header name must match apart from ASCII case, with no space before the colon.
        if (colon == std::string_view::npos || !ascii_iequal(line.substr(0, colon), "Content-Length")) continue;
        std::string_view value = trim_ws(line.substr(colon + 1));
        std::size_t n = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || p != value.data() + value.size() || value.empty()) return std::nullopt;
        if (n > SIZE_MAX - end - kHeaderEnd.size()) return std::nullopt;
        return end + kHeaderEnd.size() + n;
    }
    return std::nullopt;
}

// The bytes go through utf8_lossy before any search. The status line must begin with HTTP/1.1 200
// or HTTP/1.0 200, otherwise the error quotes that line. The body is everything after the blank
// line, and Content-Length is not checked again here.
std::expected<std::vector<std::string>, std::string> flrig_answer_values(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    auto end = text.find(kHeaderEnd);
    if (end == std::string::npos) return std::unexpected(std::string("bad reply from FLRig"));
    std::string_view head = std::string_view(text).substr(0, end);
    std::string_view all = text;
    if (head.size() < 12 || !(all.starts_with("HTTP/1.1 200") || all.starts_with("HTTP/1.0 200")))
        return std::unexpected("FLRig answered: " + std::string(head.substr(0, head.find("\r\n"))));
    return body_values(all.substr(end + kHeaderEnd.size()));
}

std::optional<std::uint64_t> flrig_freq_hz(std::string_view value) { return decimal_to_u64(trim_ws(value), 0); }

// Returns the server's own spelling of a mode that matches apart from ASCII case, otherwise name
// unchanged. For modes {"usb","LSB"} and name "USB" it gives "usb".
std::string flrig_mode_spelling(const std::vector<std::string>& modes, const std::string& name) {
    for (const auto& m : modes)
        if (ascii_iequal(m, name)) return m;
    return name;
}

// The first entry of kCandidates that appears among modes wins, whatever its place in modes, so
// {"LSB","DATA","PKTUSB"} gives "PKTUSB". Without any match a USB mode is taken, otherwise the
// first mode. The result keeps the server's spelling.
std::optional<std::string> pick_data_mode(const std::vector<std::string>& modes) {
    if (modes.empty()) return std::nullopt;
    static constexpr std::string_view kCandidates[] = {"USB-D",  "D-USB",    "DATA-U",   "DIG-U", "DIGU", "PKT-U",
                                                       "PKTUSB", "USB-D1",   "DATA-USB", "USB DATA", "DIG", "DATA"};
    for (auto c : kCandidates)
        for (const auto& m : modes)
            if (ascii_iequal(m, c)) return m;
    for (const auto& m : modes)
        if (ascii_iequal(m, "USB")) return m;
    return modes.front();
}

}  // namespace vx
