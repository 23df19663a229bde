// The owner of the threads that run a job to its end on their own (radio
// commands, alerts played without waiting, the reapers of programs started
// beside this one): each thread is joined once it has ended, and all of them
// are asked to stop and joined before what they use goes away (the end of a
// test, or of the shell should its event loop return; quit ends the process
// without it). No thread of this owner is ever detached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace zr {

class Threads {
public:
    using Job = std::function<void(std::stop_token)>;

    Threads() = default;
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { stop_and_join(); }

    // Runs `job` on a thread of its own; the stop token tells it when the
    // owner is closing. Fails once the owner is closed, or when the system
    // gives no thread.
    std::expected<void, std::string> start(Job job);

    // Waits until every job started so far has ended (tests).
    void join();

    // Asks every job to stop, waits until all have ended, and refuses new
    // ones from then on.
    void stop_and_join();

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> ended;
        std::jthread thread;
    };

    // Joins the threads that have already ended; needs mu_ held.
    void reap_locked();

    std::mutex mu_;
    std::list<Entry> entries_;
    bool closed_ = false;
};

// One thread that runs the jobs posted to it one after the other, in the
// order they came (writes whose order matters, such as appends to one file).
// The thread starts with the first job; closing runs the jobs already posted
// to their end, then joins it.
class Sequence {
public:
    using Job = std::function<void()>;

    Sequence() = default;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() { close(); }

    // Queues `job` behind those posted before. Fails once closed, or when
    // the system gives no thread.
    std::expected<void, std::string> post(Job job);

    // Runs what is queued, then joins the thread and refuses new jobs.
    void close();

private:
    void run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace zr
