/*
 * Threads keeps a list of jthreads, each paired with a shared flag the thread sets as it finishes,
 * so start can join finished ones instead of letting the list grow. Sequence runs posted jobs one
 * at a time on a single thread created by the first post. Both refuse work once closed and join
 * outside their lock, so a running job can still take it.
 */
#include "sys/threads.h"

#include <system_error>

namespace zr {

std::expected<void, std::string> Threads::start(Job job) {
    std::lock_guard lk(mu_);
    // Only stop_and_join sets closed_; join leaves the pool usable.
    if (closed_) return std::unexpected(std::string("the program is closing"));
    // Joins only threads whose flag is set, so the lock is held at most while such a thread
    // returns.
    reap_locked();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        entries_.push_back(Entry{ended, std::jthread([job = std::move(job), ended](std::stop_token stop) {
                                     // Set however the job ends, so the thread is joined soon after.
                                     struct Ended {
                                         std::atomic<bool>& flag;
                                         ~Ended() { flag.store(true); }
                                     } mark{*ended};
                                     job(std::move(stop));
                                 })});
    } catch (const std::system_error& e) {
        // The jthread is built before push_back, so on this failure nothing was added to the list.
        return std::unexpected("failed to spawn thread: " + std::string(e.what()));
    }
    return {};
}

void Threads::reap_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void Threads::join() {
    std::list<Entry> taken;
    {
        std::lock_guard lk(mu_);
        // Threads started by jobs during the join land in the emptied list and are not joined
        // here.
        taken.swap(entries_);
    }
    for (auto& e : taken) e.thread.join();
}

void Threads::stop_and_join() {
    std::list<Entry> taken;
    {
        std::lock_guard lk(mu_);
        closed_ = true;
        taken.swap(entries_);
    }
    // Every stop is requested before the first join, so the jobs wind down together rather than
    // one after another.
    for (auto& e : taken) e.thread.request_stop();
    for (auto& e : taken) e.thread.join();
}

std::expected<void, std::string> Sequence::post(Job job) {
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(std::string("the program is closing"));
    // closed_ is never cleared, so after close no thread is created again.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            return std::unexpected("failed to spawn thread: " + std::string(e.what()));
        }
    }
    jobs_.push_back(std::move(job));
    cv_.notify_one();
    return {};
}

void Sequence::run() {
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return closed_ || !jobs_.empty(); });
        // Jobs still queued at close run before the thread ends; the lock is released while each
        // runs so post can queue more.
        if (jobs_.empty()) return;  // closed, and nothing left to run
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        job();
        lk.lock();
    }
}

void Sequence::close() {
    {
        std::lock_guard lk(mu_);
        closed_ = true;
    }
    cv_.notify_all();
    // Joined after the lock is released, since run needs the lock to see closed_; a second close
    // finds nothing joinable.
    if (thread_.joinable()) thread_.join();
}

}  // namespace zr
