#include "vx/cluster.h"

#include <charconv>
#include <limits>
#include <vector>

#include "vx/text.h"

namespace vx {

namespace {


bool is_digit(char c) { return c >= '0' && c <= '9'; }

// When a decimal number is too large or too small for a double: +1 when it
// overflows, -1 when it underflows (estimated from its decimal exponent).
int out_of_range_direction(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    long long magnitude = 0;
    bool nonzero = false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (s[i] != '0') nonzero = true;
        if (nonzero) ++magnitude;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && is_digit(s[i]); ++i) {
            if (nonzero) continue;
            if (s[i] != '0') nonzero = true;
            else --magnitude;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        long long e = 0;
        std::from_chars(s.data() + i + 1 + (i + 1 < s.size() && s[i + 1] == '+'), s.data() + s.size(), e);
        magnitude += e;
    }
    return magnitude > 0 ? 1 : -1;
}

// A decimal floating-point number: optional sign, digits with an optional
// fraction and exponent, or the words for infinity and not-a-number.
std::optional<double> read_decimal(std::string_view t) {
    std::string_view s = t;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '+' || s[0] == '-' || s.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        v = out_of_range_direction(s) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

bool is_time_token(std::string_view t) {
    return t.size() == 5 && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) && is_digit(t[3]) && t[4] == 'Z';
}

// The old column layout ("DX de " + spotter cut to 7 characters + frequency
// right-aligned in 11) loses the colon of a long spotter: seven characters
// without blank or colon, then white space.
bool is_clipped_spotter(std::string_view rest) {
    if (rest.size() < 8) return false;
    for (std::size_t i = 0; i < 7; ++i) {
        auto c = static_cast<unsigned char>(rest[i]);
        if (c == ':' || c == ' ' || (c >= 0x09 && c <= 0x0D)) return false;
    }
    auto next = utf8_step(rest, 7);
    return next.ok && is_unicode_space(next.cp);
}

}  // namespace

std::optional<ClusterSpot> parse_spot(std::string_view raw, std::string_view source) {
    // Nodes ring the user's bell with BEL characters at the end of a spot;
    // control characters separate words like blanks do.
    std::string line(raw);
    for (char& ch : line) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = ' ';
    }
    std::string_view t = trim_ws(line);
    constexpr std::string_view prefix = "DX de ";
    if (!t.starts_with(prefix)) return std::nullopt;
    std::string_view rest = t.substr(prefix.size());

    std::string_view spotter, body;
    if (is_clipped_spotter(rest)) {
        spotter = rest.substr(0, 7);
        body = rest.substr(7);
    } else {
        auto colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        spotter = trim_ws(rest.substr(0, colon));
        body = rest.substr(colon + 1);
    }

    auto tokens = split_ws(body);
    if (tokens.size() < 3) return std::nullopt;
    auto freq = read_decimal(tokens[0]);
    if (!freq) return std::nullopt;

    // The time is the last time-like token: a comment may mention a time of
    // its own ("QRV 1900Z") before the spot's, while what follows the spot's
    // time (grid, state) never looks like one.
    std::size_t time_at = 0;
    for (std::size_t i = 2; i < tokens.size(); ++i)
        if (is_time_token(tokens[i])) time_at = i;
    if (time_at == 0) return std::nullopt;

    ClusterSpot spot;
    spot.spotter = std::string(spotter);
    spot.freq_khz = *freq;
    spot.dx_call = std::string(tokens[1]);
    for (std::size_t i = 2; i < time_at; ++i) {
        if (!spot.comment.empty()) spot.comment.push_back(' ');
        spot.comment.append(tokens[i]);
    }
    spot.time_utc = std::string(tokens[time_at].substr(0, 4));
    spot.source = std::string(source);
    return spot;
}

TelnetOut telnet_filter(std::string& carry, std::string_view bytes) {
    std::string buf = std::move(carry);
    buf.append(bytes);
    carry.clear();
    TelnetOut out;
    out.data.reserve(buf.size());
    const std::size_t n = buf.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(buf[i]); };
    std::size_t i = 0;
    while (i < n) {
        if (at(i) != kIac) {
            out.data.push_back(buf[i++]);
            continue;
        }
        if (i + 1 >= n) {
            carry = buf.substr(i);
            break;
        }
        unsigned char cmd = at(i + 1);
        if (cmd == kIac) {
            out.data.push_back(static_cast<char>(kIac));
            i += 2;
        } else if (cmd == kWill || cmd == kWont || cmd == kDo || cmd == kDont) {
            if (i + 2 >= n) {
                carry = buf.substr(i);
                break;
            }
            if (cmd == kWill || cmd == kDo) {
                out.reply.push_back(static_cast<char>(kIac));
                out.reply.push_back(static_cast<char>(cmd == kWill ? kDont : kWont));
                out.reply.push_back(buf[i + 2]);
            }
            i += 3;
        } else if (cmd == kSb) {
            std::size_t j = i + 2;
            while (j + 1 < n && !(at(j) == kIac && at(j + 1) == kSe)) ++j;
            if (j + 1 < n) {
                i = j + 2;
                continue;
            }
            // Unfinished: its content is dropped anyway, so carry only the
            // opening and a last IAC that may begin the closing IAC SE.
            carry = buf.substr(i, 2);
            if (n > i + 2 && at(n - 1) == kIac) carry.push_back(static_cast<char>(kIac));
            break;
        } else {
            i += 2;
        }
    }
    return out;
}

std::string decode_node_line(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto st = utf8_step(bytes, i);
        if (st.ok) {
            out.append(bytes.substr(i, st.len));
            i += st.len;
        } else {
            append_utf8(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

void bound_seen_text(std::string& seen) {
    if (seen.size() <= 2000) return;
    std::size_t p = seen.size();
    for (int chars = 0; chars < 1000 && p > 0;) {
        --p;
        if ((static_cast<unsigned char>(seen[p]) & 0xC0) != 0x80) ++chars;
    }
    seen.erase(0, p);
}

bool seen_login_prompt(std::string_view seen) {
    const std::string lower = ascii_lower(seen);
    for (std::string_view word : {"login", "call", "enter your", "name:"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string cluster_close_message(std::string_view seen, bool got_spot, std::chrono::nanoseconds since_connect) {
    if (got_spot) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_connect).count();
        if (secs < 0) secs = 0;
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, secs / 60);
        return "Connection closed by the cluster after " + std::string(buf, r.ptr) + " min";
    }
    std::string_view last;
    for (std::size_t start = 0; start <= seen.size();) {
        auto lf = seen.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? seen.size() : lf;
        auto piece = trim_ws(seen.substr(start, end - start));
        if (!piece.empty()) last = piece;
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    if (last.empty()) return "Connection closed by the cluster";
    std::size_t cut = 0;
    for (int chars = 0; cut < last.size() && chars < 90; ++chars) cut += utf8_step(last, cut).len;
    return "Closed by the cluster: " + std::string(last.substr(0, cut));
}

}  // namespace vx
