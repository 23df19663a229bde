// The single entry for every command of the page: matches the name in the
// command table and runs the handler at once (synchronous commands), on the
// blocking pool, on a thread of its own or in order, answering exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"

namespace zr {

// Every command the program knows, in one table (commands.cpp).
const std::vector<Command>& command_table();

using Executor = std::function<void(std::function<void()>)>;
using Reply = std::function<void(Answer)>;

class Dispatcher {
public:
    Dispatcher(App& app, Executor blocking_pool);

    // False for an unknown name: the caller rejects with not_found_text().
    // Otherwise `reply` is called exactly once (synchronously for Sync
    // commands), except by a command that ends the process.
    bool dispatch(Request req, Reply reply);

    static std::string not_found_text(std::string_view name);

private:
    App& app_;
    Executor blocking_pool_;
};

}  // namespace zr
