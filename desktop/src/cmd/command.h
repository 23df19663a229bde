// What a command is made of: the request a page sent, its arguments read by
// key with the fixed error texts, the answer, and where the handler runs.
// Every subsystem's handlers are written against these; the dispatcher and
// the command table (app/) put them together.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cmd/app.h"
#include "vx/json_strict.h"

namespace zr {

// An answer the handler wrote out as text itself, which the bridge hands on
// as it stands: a large answer written straight into JSON text rather than
// built as a value first (so it is not encoded twice), or a body that is not
// JSON at all (an answer route's own type, such as the packed worked summary).
struct AnswerText {
    explicit AnswerText(std::string t) : text(std::move(t)) {}
    std::string text;
};

// What a command answers: a JSON value or its text written out, or one
// English sentence.
using AnswerBody = std::variant<Json, AnswerText>;
using Answer = std::expected<AnswerBody, std::string>;

// The text that carries an answer: a value's JSON, or the written text itself.
std::string answer_text(const AnswerBody& body);

// The arguments of one call: the page's JSON object (or raw bytes, which have
// no keys) and the command's name for the error texts.
class Args {
public:
    Args(std::string command, std::optional<vx::JValue> payload)
        : command_(std::move(command)), payload_(std::move(payload)) {}

    const std::string& command() const { return command_; }

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
    // Texts that name a file or folder: a NUL character is refused.
    std::expected<std::string, std::string> path(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> opt_path(std::string_view key) const;
    std::expected<std::optional<bool>, std::string> opt_bool(std::string_view key) const;
    std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    std::expected<std::optional<std::int64_t>, std::string> opt_i64(std::string_view key) const;
    std::expected<std::uint16_t, std::string> u16(std::string_view key) const;
    std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
    std::expected<std::optional<std::uint64_t>, std::string> opt_u64(std::string_view key) const;

    // A record argument read by `reader` (JValue -> expected<T, reason>).
    template <class T, class Reader>
    std::expected<T, std::string> record(std::string_view key, Reader reader) const {
        return required<T>(key, reader);
    }

    // "invalid args `{key}` for command `{command}`: {reason}"
    std::string invalid(std::string_view key, std::string_view reason) const;

private:
    std::string command_;
    std::optional<vx::JValue> payload_;

    // Null when the key is absent; sets `bytes` for a raw-bytes payload.
    const vx::JValue* lookup(std::string_view key) const;

    template <class T, class Reader>
    std::expected<T, std::string> required(std::string_view key, Reader reader) const {
        if (!payload_)
            return std::unexpected(invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                                     " but the IPC call used a bytes payload"));
        const vx::JValue* v = lookup(key);
        if (!v) return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
        auto r = reader(*v);
        if (!r) return std::unexpected(invalid(key, r.error()));
        return T(std::move(*r));
    }

    template <class T, class Reader>
    std::expected<std::optional<T>, std::string> optional(std::string_view key, Reader reader) const {
        if (!payload_) return std::optional<T>{};
        const vx::JValue* v = lookup(key);
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = reader(*v);
        if (!r) return std::unexpected(invalid(key, r.error()));
        return std::optional<T>(std::move(*r));
    }
};

// Work that grows with the log or waits on a disk sync never runs Sync unless
// measured well under a frame at 100,000 contacts (ARCHITECTURE.md, "The road
// of a command").
enum class Runs {
    Sync,    // on the calling (GUI) thread, answered before dispatch returns
    Pool,    // on the blocking pool (network, child processes, files, audio)
    Thread,  // on a thread of its own, owned by App::threads() (radio calls that may block for seconds)
    InOrder,  // on App::in_order(), one after the other in the order called (appends to a file, each synced)
};

using Handler = Answer (*)(App&, const Args&);

struct Command {
    std::string_view name;
    Runs runs;
    Handler fn;
};

struct Request {
    std::string name;
    std::optional<vx::JValue> payload;  // nullopt: the call carried raw bytes
    // Why the argument text could not be read; a known command is then
    // refused with it rather than run as if no argument had been sent.
    std::string unreadable;
};

// A request from the argument text a page sent. Empty text is a call without
// an argument object; text that is not JSON (or nests too deeply) makes a
// request that is refused with the reason.
Request request_from_text(std::string name, std::string_view args_json);

// "invalid args for command `{command}`: {reason}", for arguments that could
// not be read at all.
std::string unreadable_args_text(std::string_view command, std::string_view reason);

// Runs a handler, turning an escaping exception into an error answer.
Answer run_handler(const Command& cmd, App& app, const Args& args);

}  // namespace zr
