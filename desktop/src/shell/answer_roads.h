// Which road a command's answer may take: the web channel carries text
// inside its own JSON message, so a command whose answer is a body of bytes
// (an answer route declared `bytes`) is answered only over its route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "answer_routes.h"

namespace zr {

// The sentence that refuses `command` asked through the web channel when its
// answer is a body of bytes, which the page could not read there; none for
// every other command.
inline std::optional<std::string> channel_refusal(std::string_view command) {
    for (const AnswerRoute& r : kAnswerRoutes)
        if (r.bytes && command == r.command)
            return std::string(command) + " answers a body of bytes: read it from " + r.path;
    return std::nullopt;
}

}  // namespace zr
