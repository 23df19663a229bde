// The owner of the threads that run a job to its end: joining waits for the
// jobs, closing asks them to stop first and refuses new ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "sys/threads.h"

using namespace zr;
using namespace std::chrono_literals;

TEST(Threads, JoinWaitsForEveryJob) {
    Threads threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(threads.start([&](std::stop_token) {
            std::this_thread::yield();
            ++done;
        }));
    threads.join();
    EXPECT_EQ(done.load(), 5);
    // The owner stays open after a join.
    ASSERT_TRUE(threads.start([&](std::stop_token) { ++done; }));
    threads.join();
    EXPECT_EQ(done.load(), 6);
}

TEST(Threads, ClosingStopsTheJobsAndRefusesNewOnes) {
    Threads threads;
    std::mutex mu;
    std::condition_variable_any cv;
    bool stopped = false;
    // A job that would wait for an hour unless it is asked to stop.
    ASSERT_TRUE(threads.start([&](std::stop_token stop) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, stop, std::chrono::hours(1), [] { return false; });
        stopped = stop.stop_requested();
    }));
    const auto t0 = std::chrono::steady_clock::now();
    threads.stop_and_join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_TRUE(stopped);

    bool ran = false;
    auto refused = threads.start([&](std::stop_token) { ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program is closing");
    threads.join();
    EXPECT_FALSE(ran);
}

TEST(Sequence, RunsTheJobsOneAfterTheOtherInTheirOrderAndFinishesThemOnClose) {
    Sequence seq;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::vector<int> order;
    std::atomic<int> running{0}, most{0};
    // The first job holds the worker until the rest are queued behind it.
    ASSERT_TRUE(seq.post([&] {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return open; });
        order.push_back(0);
    }));
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(seq.post([&, i] {
            most = std::max(most.load(), ++running);
            std::lock_guard lk(mu);
            order.push_back(i);
            --running;
        }));
    {
        std::lock_guard lk(mu);
        open = true;
    }
    cv.notify_all();
    // Closing runs what was queued before it joins.
    seq.close();
    std::vector<int> want(20);
    for (int i = 0; i < 20; ++i) want[i] = i;
    EXPECT_EQ(order, want);
    EXPECT_EQ(most.load(), 1);
    auto refused = seq.post([&] { order.push_back(99); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program is closing");
    EXPECT_EQ(order.size(), 20u);
}
