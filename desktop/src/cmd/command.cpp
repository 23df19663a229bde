#include "cmd/command.h"

#include <unordered_map>

namespace zr {

std::string Args::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

const vx::JValue* Args::lookup(std::string_view key) const { return payload_ ? payload_->find(key) : nullptr; }

std::expected<std::string, std::string> Args::text(std::string_view key) const {
    return required<std::string>(key, vx::read_string);
}
std::expected<std::optional<std::string>, std::string> Args::opt_text(std::string_view key) const {
    return optional<std::string>(key, vx::read_string);
}
std::expected<std::string, std::string> Args::path(std::string_view key) const {
    return required<std::string>(key, vx::read_path);
}
std::expected<std::optional<std::string>, std::string> Args::opt_path(std::string_view key) const {
    return optional<std::string>(key, vx::read_path);
}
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
    Request req{std::move(name), vx::JValue{}, {}};
    if (args_json.empty()) return req;
    auto parsed = vx::parse_strict(args_json);
    if (parsed) req.payload = std::move(*parsed);
    else req.unreadable = std::move(parsed.error());
    return req;
}

namespace {
// Marks the bytes of an encoded answer, so no other value is taken for one.
constexpr std::uint64_t kEncodedText = 0x4a53;
}  // namespace

Json encoded_answer(const std::string& json_text) {
    return Json::binary(Json::binary_t::container_type(json_text.begin(), json_text.end()), kEncodedText);
}

std::string answer_text(const Json& value) {
    if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kEncodedText) {
        const auto& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    return value.dump();
}

std::string unreadable_args_text(std::string_view command, std::string_view reason) {
    return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

Dispatcher::Dispatcher(App& app, Executor blocking_pool) : app_(app), blocking_pool_(std::move(blocking_pool)) {}

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(Request req, Reply reply) {
    static const std::unordered_map<std::string_view, const Command*> index = [] {
        std::unordered_map<std::string_view, const Command*> m;
        for (const auto& c : command_table()) m.emplace(c.name, &c);
        return m;
    }();
    auto it = index.find(req.name);
    if (it == index.end()) return false;
    const Command* cmd = it->second;
    if (!req.unreadable.empty()) {
        reply(std::unexpected(unreadable_args_text(req.name, req.unreadable)));
        return true;
    }
    // The job holds the App, not the dispatcher: it may run after this
    // dispatcher is gone, never after the App.
    auto job = [app = &app_, cmd, args = Args(std::move(req.name), std::move(req.payload)), reply]() {
        reply(run_handler(*cmd, *app, args));
    };
    switch (cmd->runs) {
        case Runs::Sync: job(); break;
        case Runs::Pool: blocking_pool_(std::move(job)); break;
        case Runs::Thread:
            if (auto started = app_.threads().start([job = std::move(job)](std::stop_token) { job(); }); !started)
                reply(std::unexpected(started.error()));
            break;
        case Runs::InOrder:
            // A refused job never ran: its reply is still unanswered.
            if (auto queued = app_.in_order().post(job); !queued) reply(std::unexpected(queued.error()));
            break;
    }
    return true;
}

}  // namespace zr
