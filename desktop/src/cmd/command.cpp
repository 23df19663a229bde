/*
 * Reads a command's arguments by key, runs handlers with escaping exceptions turned into error
 * answers, parses a page's argument text into a request, and turns an answer into text. Each typed
 * Args reader passes a vx reader to `required` or `optional`. All their error texts therefore go
 * through `invalid`, which names the key and the command.
 */
#include "cmd/command.h"

#include <unordered_map>

namespace zr {

std::string Args::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// A raw-bytes call (no payload) gives null here, the same as an absent key.
const vx::JValue* Args::lookup(std::string_view key) const { return payload_ ? payload_->find(key) : nullptr; }

std::expected<std::string, std::string> Args::text(std::string_view key) const {
    return required<std::string>(key, vx::read_string);
}
std::expected<std::optional<std::string>, std::string> Args::opt_text(std::string_view key) const {
    return optional<std::string>(key, vx::read_string);
}
// Same result type as text, but read with read_path.
std::expected<std::string, std::string> Args::path(std::string_view key) const {
    return required<std::string>(key, vx::read_path);
}
std::expected<std::optional<std::string>, std::string> Args::opt_path(std::string_view key) const {
    return optional<std::string>(key, vx::read_path);
}
// An absent or null key gives an empty optional rather than an error.
std::expected<std::optional<bool>, std::string> Args::opt_bool(std::string_view key) const {
    return optional<bool>(key, vx::read_bool);
}
std::expected<std::int64_t, std::string> Args::i64(std::string_view key) const {
    return required<std::int64_t>(key, vx::read_i64);
}
std::expected<std::optional<std::int64_t>, std::string> Args::opt_i64(std::string_view key) const {
    return optional<std::int64_t>(key, vx::read_i64);
}
std::expected<std::uint16_t, std::string> Args::u16(std::string_view key) const {
    return required<std::uint16_t>(key, vx::read_u16);
}
std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
    return required<std::uint32_t>(key, vx::read_u32);
}
std::expected<std::uint64_t, std::string> Args::u64(std::string_view key) const {
    return required<std::uint64_t>(key, vx::read_u64);
}
std::expected<std::optional<std::uint64_t>, std::string> Args::opt_u64(std::string_view key) const {
    return optional<std::uint64_t>(key, vx::read_u64);
}

// A std::exception keeps its own message; anything else thrown is reported as "command <name>
// failed".
Answer run_handler(const Command& cmd, App& app, const Args& args) {
    try {
        return cmd.fn(app, args);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("command ") + std::string(cmd.name) + " failed");
    }
}

Request request_from_text(std::string name, std::string_view args_json) {
    // The payload starts as a default JValue, not nullopt, so empty text counts as a JSON call
    // with no keys rather than a raw-bytes call.
    Request req{std::move(name), vx::JValue{}, {}};
    if (args_json.empty()) return req;
    auto parsed = vx::parse_strict(args_json);
    // On a parse failure the payload stays the default JValue and `unreadable` carries the reason,
    // which the caller must check before running the command.
    if (parsed) req.payload = std::move(*parsed);
    else req.unreadable = std::move(parsed.error());
    return req;
}

std::string answer_text(const AnswerBody& body) {
    // Written text passes through as it stands; a JSON value is dumped with nlohmann's default
    // compact formatting.
    if (const auto* written = std::get_if<AnswerText>(&body)) return written->text;
    return std::get<Json>(body).dump();
}

std::string unreadable_args_text(std::string_view command, std::string_view reason) {
    return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace zr
