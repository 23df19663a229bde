/*
 * Checks the closing path. frontend_ready is a switch that stays on. quit_after_release calls its
 * end callback once the release has returned, thrown or outlasted its limit. CloseGuard chooses
 * between holding a window close to probe the page and quitting at once. Each test gives
 * quit_after_release an end callback that records when it ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/quit.h"
#include "test_support.h"

using namespace zr;
using namespace std::chrono_literals;
using zr::test::call;

TEST(FrontendReady, AnswersNullAndArmsTheCloseForGood) {
    HeadlessApp app;
    for (int i = 0; i < 2; ++i) {
        // Called twice to show the flag stays set; the non-object payload is still accepted.
        auto r = call(app, "frontend_ready", "[1,2]");  // a payload that is not an object has no keys
        ASSERT_TRUE(r.answered);
        ASSERT_TRUE(r.answer);
        EXPECT_TRUE(r.answer->is_null());
        EXPECT_TRUE(frontend_is_ready());
    }
}

TEST(QuitAfterRelease, EndsAsSoonAsTheReleaseIsDone) {
    HeadlessApp app;
    std::atomic<bool> released{false};
    bool ended = false;
    // An hour-long limit: returning at all proves the release's signal ended the wait.
    quit_after_release(app, [&](App& a) {
        EXPECT_EQ(&a, &app);
        released = true;
    }, std::chrono::hours(1), [&] {
        EXPECT_TRUE(released);
        ended = true;
    });
    EXPECT_TRUE(ended);
}

TEST(QuitAfterRelease, AReleaseThatThrowsStillEndsTheWait) {
    HeadlessApp app;
    bool ended = false;
    quit_after_release(app, [](App&) { throw std::runtime_error("the rig is not connected"); }, std::chrono::hours(1),
                       [&] { ended = true; });
    EXPECT_TRUE(ended);
}

TEST(QuitAfterRelease, AStuckRadioDoesNotKeepTheProgramAlive) {
    HeadlessApp app;
    std::promise<void> unblock;
    auto gate = unblock.get_future().share();
    std::atomic<bool> release_returned{false};
    std::promise<void> thread_done;
    auto done = thread_done.get_future();
    bool ended_while_stuck = false;
    // The release blocks on gate well past the 50 ms limit, and end runs while it is still
    // blocked. The gate is then opened, and the test waits for the release so that app outlives
    // the thread using it.
    quit_after_release(app, [&, gate](App&) {
        gate.wait();
        release_returned = true;
        thread_done.set_value();
    }, 50ms, [&] { ended_while_stuck = !release_returned; });
    EXPECT_TRUE(ended_while_stuck);
    unblock.set_value();
    done.wait();  // keep `app` alive until the quit thread has let go of it
}

TEST(CloseGuard, HoldsWhileThePageAnswersAndQuitsWhenItCannot) {
    using D = CloseGuard::Decision;
    const auto t0 = CloseGuard::Clock::time_point{} + 100s;
    const auto wait = CloseGuard::kUnanswered;

    CloseGuard live;
    EXPECT_EQ(live.on_close_request(t0), D::HoldAndProbe);
    // While a probe is unanswered for less than kUnanswered, a close holds without sending a
    // second probe. Once the probe is answered, the next close probes again however much later it
    // comes.
    EXPECT_EQ(live.on_close_request(t0 + wait - 1ms), D::Hold);  // probe still out, but not for long
    live.on_probe_answered();
    EXPECT_EQ(live.on_close_request(t0 + 10 * wait), D::HoldAndProbe);

    CloseGuard hung;
    EXPECT_EQ(hung.on_close_request(t0), D::HoldAndProbe);
    // A probe left unanswered for exactly kUnanswered turns the next close into Quit. A gone
    // renderer quits at once until a page loads again.
    EXPECT_EQ(hung.on_close_request(t0 + wait), D::Quit);

    CloseGuard crashed;
    crashed.on_renderer_gone();
    EXPECT_EQ(crashed.on_close_request(t0), D::Quit);
    crashed.on_page_loaded();  // reloaded into a new renderer
    EXPECT_EQ(crashed.on_close_request(t0), D::HoldAndProbe);
}
