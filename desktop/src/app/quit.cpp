#include "app/quit.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cat/cat.h"

namespace zr {

namespace {

std::atomic<bool> g_frontend_ready{false};

// One-shot signal from the quit thread. Shared so that the thread may outlive
// the wait; `done` is also set when the thread ends without signalling.
struct QuitSignal {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;

    void fire() {
        {
            std::lock_guard lk(m);
            done = true;
        }
        cv.notify_all();
    }
};

}  // namespace

bool frontend_is_ready() { return g_frontend_ready.load(); }

Answer cmd_frontend_ready(App&, const Args&) {
    g_frontend_ready.exchange(true);
    return Json(nullptr);
}

void release_ptt_for_quit(App& app) { (void)app.cat().set_ptt(false); }

void quit_after_release(App& app, const std::function<void(App&)>& release, std::chrono::milliseconds limit,
                        const std::function<void()>& end) {
    auto sig = std::make_shared<QuitSignal>();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::thread releaser;
    try {
        releaser = std::thread([&app, release, sig] {
            // Signals even when the release throws, so the wait never runs
            // into the deadline for a thread that is already gone.
            struct Fire {
                QuitSignal& s;
                ~Fire() { s.fire(); }
            } fire{*sig};
            try {
                release(app);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
        // Without a thread the radio cannot be released safely within the
        // limit; the operator asked to quit, so end at once.
        std::fputs("failed to spawn thread\n", stderr);
        end();
        return;
    }
    std::unique_lock lk(sig->m);
    const bool released = sig->cv.wait_until(lk, deadline, [&] { return sig->done; });
    lk.unlock();
    // A release that ended is joined. One still waiting for a radio that
    // hangs is left behind on purpose: the operator asked to quit, and the
    // process ends next.
    if (released) releaser.join();
    else releaser.detach();
    end();
}

void quit_process(App& app) {
    quit_after_release(app, release_ptt_for_quit, std::chrono::milliseconds(400), [&app] {
        app.save_before_exit(kSaveBeforeExit);
        std::fflush(nullptr);
        std::_Exit(0);
    });
    std::_Exit(0);
}

Answer cmd_quit_app(App& app, const Args&) { quit_process(app); }

CloseGuard::Decision CloseGuard::on_close_request(Clock::time_point now) {
    if (renderer_gone_) return Decision::Quit;
    if (probe_out_) return now - probe_sent_ >= kUnanswered ? Decision::Quit : Decision::Hold;
    probe_out_ = true;
    probe_sent_ = now;
    return Decision::HoldAndProbe;
}

}  // namespace zr
