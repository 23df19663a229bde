#include "app/dispatcher.h"

#include <unordered_map>

namespace zr {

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
