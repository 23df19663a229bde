/*
 * Keeps a running picture of a radio's text protocol. FlexPicture::apply takes one received line
 * at a time and acts on its first letter: it stores the version or handle, files a reply under its
 * sequence number, or updates a slice or the interlock state. Replies are kept only for sequence
 * numbers already in awaited, so a caller adds the number before sending the line built by
 * flex_command_line. flex_reply_outcome then turns a stored reply into its message or an error
 * text. The remaining functions convert frequencies between MHz text and Hz and map mode names.
 */
#include "vx/flex.h"

#include <charconv>

#include "vx/text.h"

namespace vx {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Digits with an optional leading '+', nothing else, within 32 bits.
template <typename T>
std::optional<T> read_unsigned(std::string_view s, int base) {
    // Only one '+' is dropped, so "++5" leaves "+5" and is refused. For a narrow T such as
    // std::uint8_t, a value past its range fails in from_chars, so "300" gives nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The rest of an "R" line is "<seq>|<hex code>|<message>". Only the first two bars split it, so
// the message may hold more bars. "17|0|" stores code 0 and an empty message under 17, while "17"
// alone stores no code and empty texts.
void apply_reply(FlexPicture& p, std::string_view rest) {
    auto bar1 = rest.find('|');
    auto seq = read_unsigned<std::uint32_t>(rest.substr(0, bar1), 10);
    if (!seq || !p.awaited.contains(*seq)) return;
    FlexReply reply;
    if (bar1 != std::string_view::npos) {
        std::string_view after = rest.substr(bar1 + 1);
        auto bar2 = after.find('|');
        reply.code_text = std::string(trim_ws(after.substr(0, bar2)));
        reply.code = read_unsigned<std::uint32_t>(reply.code_text, 16);
        if (bar2 != std::string_view::npos) reply.message = std::string(after.substr(bar2 + 1));
    }
    p.replies[*seq] = std::move(reply);
}

// A slice index over 255 is dropped. With in_use=0 the slice is removed. Otherwise the slice is
// created if it is new, and only its frequency and mode change; an unreadable frequency keeps the
// old value.
void apply_slice(FlexPicture& p, std::string_view text) {
    auto space = text.find(' ');
    auto index = read_unsigned<std::uint8_t>(trim_ws(text.substr(0, space)), 10);
    if (!index) return;
    auto kv = parse_key_values(space == std::string_view::npos ? std::string_view() : text.substr(space + 1));
    if (auto in_use = kv.find("in_use"); in_use != kv.end() && in_use->second == "0") {
        p.slices.erase(*index);
        return;
    }
    FlexSlice& slice = p.slices[*index];
    if (auto f = kv.find("RF_frequency"); f != kv.end())
        if (auto hz = flex_mhz_to_hz(f->second)) slice.freq_hz = *hz;
    if (auto m = kv.find("mode"); m != kv.end()) slice.mode = flex_mode_name(m->second);
}

void apply_status(FlexPicture& p, std::string_view rest) {
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return;  // the sender's handle is not examined
    std::string_view text = trim_ws(rest.substr(bar + 1));
    if (starts_with(text, "slice ")) {
        apply_slice(p, text.substr(6));
    } else if (starts_with(text, "interlock ")) {
        auto kv = parse_key_values(text.substr(10));
        if (auto s = kv.find("state"); s != kv.end()) p.interlock_state = s->second;
    }
}

}  // namespace

void FlexPicture::apply(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Some servers pad their writes with NUL bytes, which then stand before
    // the next line; they are never part of the protocol's text.
    while (!line.empty() && line.front() == '\0') line.remove_prefix(1);
    if (line.empty()) return;
    std::string_view rest = line.substr(1);
    switch (line.front()) {
        case 'V': version = std::string(rest); break;
        case 'H': handle = std::string(rest); break;
        case 'R': apply_reply(*this, rest); break;
        case 'S': apply_status(*this, rest); break;
        default: break;
    }
}

bool FlexPicture::transmitting() const {
    constexpr std::string_view kTx = "TRANSMITTING";
    if (interlock_state.size() != kTx.size()) return false;
    for (std::size_t i = 0; i < kTx.size(); ++i) {
        char c = interlock_state[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kTx[i]) return false;
    }
    return true;
}

std::map<std::string, std::string> parse_key_values(std::string_view text) {
    std::map<std::string, std::string> kv;
    for (std::string_view word : split_ws(text)) {
        auto eq = word.find('=');
        if (eq == std::string_view::npos) continue;
        kv[std::string(word.substr(0, eq))] = std::string(word.substr(eq + 1));
    }
    return kv;
}

std::string flex_mode_name(std::string_view mode) {
    std::string up = to_upper(mode);
    if (up == "DIGU") return "DATA-U";
    if (up == "DIGL") return "DATA-L";
    return up;
}

std::optional<std::uint64_t> flex_mhz_to_hz(std::string_view text) { return decimal_to_u64(text, 6); }

// 14074000 gives "14" and the fraction "74000", which is zero-padded to "14.074000".
std::string flex_mhz_text(std::uint64_t hz) {
    std::string frac = std::to_string(hz % 1000000);
    return std::to_string(hz / 1000000) + "." + std::string(6 - frac.size(), '0') + frac;
}

std::string flex_command_line(std::uint32_t seq, std::string_view command) {
    return "C" + std::to_string(seq) + "|" + std::string(command) + "\n";
}

// Only a code read as exactly 0 succeeds. A refusal shows the message if there is one, otherwise
// the unreadable code text, otherwise the code as eight upper-case hex digits, so 0xE2 becomes
// "000000E2".
std::expected<std::string, std::string> flex_reply_outcome(std::string_view command, const FlexReply& reply) {
    if (reply.code == 0u) return reply.message;
    std::string head = "the FlexRadio refused '" + std::string(command) + "'";
    if (!reply.message.empty()) return std::unexpected(head + ": " + reply.message);
    if (!reply.code) return std::unexpected(head + " (unreadable code '" + reply.code_text + "')");
    char hex[9];
    auto r = std::to_chars(hex, hex + sizeof hex, *reply.code, 16);
    std::string digits(hex, r.ptr);
    for (char& c : digits)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return std::unexpected(head + " (code " + std::string(8 - digits.size(), '0') + digits + ")");
}

}  // namespace vx
