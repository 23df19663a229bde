// Readiness of the page, the held-back close of the main window and the
// orderly exit: the transmitter is released before the process ends, but a
// stuck radio never keeps the program alive.
#pragma once

#include <chrono>
#include <functional>

#include "cmd/command.h"

namespace zr {

Answer cmd_frontend_ready(App& app, const Args& args);
Answer cmd_quit_app(App& app, const Args& args);

// True once the page has said it listens to "close-requested"; never reset,
// so a page that reloads keeps the close request armed.
bool frontend_is_ready();

// Unkeys the radio before the program ends (the result is ignored: without a
// radio there is nothing to release).
void release_ptt_for_quit(App& app);

// Runs `release` on a thread of its own, waits until it is done or `limit`
// has passed, then calls `end`. Returns only if `end` does (tests).
void quit_after_release(App& app, const std::function<void(App&)>& release, std::chrono::milliseconds limit,
                        const std::function<void()>& end);

// Releases the transmitter (at most 400 ms) and ends the process with exit
// code 0 without running static destructors: other threads may still be
// running and must not see the program's objects torn down under them.
[[noreturn]] void quit_process(App& app);

// How long the windows may take to write out what they keep in memory when
// the program quits.
inline constexpr std::chrono::milliseconds kSaveBeforeExit{3000};

// Decides what a close request on the main window does once the page is
// ready. Normally the close is held back and the page is asked; but a page
// whose renderer is gone, or that has not answered a liveness probe for
// kUnanswered, can never close its window, so then the close ends the program.
class CloseGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kUnanswered{5};

    enum class Decision {
        Hold,             // hold the close back and send "close-requested"
        HoldAndProbe,     // the same, and probe the page (no probe is out)
        Quit,             // the page cannot answer: end the program
    };

    Decision on_close_request(Clock::time_point now);
    void on_probe_answered() { probe_out_ = false; }
    void on_renderer_gone() { renderer_gone_ = true; }
    // A page was (re)loaded into a live renderer.
    void on_page_loaded() {
        renderer_gone_ = false;
        probe_out_ = false;
    }

private:
    bool renderer_gone_ = false;
    bool probe_out_ = false;
    Clock::time_point probe_sent_{};
};

}  // namespace zr
