// A mutex that remembers when a holder failed: an exception that leaves the
// scope of a lock marks the mutex poisoned, and every later lock attempt
// answers the poisoned-lock sentence instead of handing out data that a
// half-finished operation may have left inconsistent.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>

namespace vx {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(PoisonMutex& m) : m_(&m), lock_(m.mu_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& o) noexcept : m_(o.m_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) { o.m_ = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_ && std::uncaught_exceptions() > exceptions_) m_->poisoned_.store(true);
        }
        T& operator*() { return m_->value_; }
        T* operator->() { return &m_->value_; }

    private:
        PoisonMutex* m_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T v) : value_(std::move(v)) {}

    std::expected<Guard, std::string> lock() {
        Guard g(*this);
        if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLock));
        return g;
    }
    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mu_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace vx
