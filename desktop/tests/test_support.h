// Helpers for the program's tests: private XDG folders, waiting for a
// condition, and calling a command the way the page does (JSON text in, one
// answer out).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "sys/folders.h"

namespace zr::test {

// Points the settings and data folders at a fresh temporary tree for the
// life of the object.
class ScopedXdg {
public:
    ScopedXdg() {
        root_ = std::filesystem::temp_directory_path() /
                ("zr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    ~ScopedXdg() { std::filesystem::remove_all(root_); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config" / kIdentifier; }
    std::filesystem::path data() const { return root_ / "data" / kIdentifier; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path root_;
};

// Set by a test to end its process as the program itself ends (std::_Exit,
// no static destructors; see app/quit.cpp) once all its tests have run: the
// function runs first and tidies what the process started. Tests that start
// Qt's audio engine need it: Qt 6.4 tears that engine down at exit by
// disconnecting from the sound server without holding its loop's lock while
// the loop's thread still runs, which now and then trips an assertion of
// libpulse and aborts a process whose tests all passed.
inline std::function<void()>& end_without_teardown() {
    static std::function<void()> tidy;
    return tidy;
}

// Waits until `done` holds, checking every few milliseconds; false when it
// still does not after `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// This thread's id as the kernel knows it, for wait_until_blocked.
inline pid_t kernel_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Waits until thread `tid` of this process sleeps in a futex wait, that is,
// waits for a lock or a condition; false when it does not within 10 s.
inline bool wait_until_blocked(pid_t tid) {
    const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    return eventually([&] {
        std::ifstream in(file);
        long nr = -1;
        return (in >> nr) && nr == SYS_futex;
    });
}

// An answer as the page reads it: a value as it is, a written text read as
// JSON (null when it is not JSON, as a packed body), or the sentence.
using JsonAnswer = std::expected<Json, std::string>;
inline JsonAnswer answer_value(const Answer& a) {
    if (!a) return std::unexpected(a.error());
    if (const auto* written = std::get_if<AnswerText>(&*a)) return Json::parse(written->text, nullptr, false, false);
    return std::get<Json>(*a);
}

struct Called {
    bool known = false;
    bool answered = false;
    JsonAnswer answer;  // answer_value of the answer
    // The text of an answer the command wrote out itself, as the bridge hands it on.
    std::optional<std::string> written;
};

// Dispatches `name` with the JSON `args` text as the bridge does and waits for
// its answer, however the command runs: synchronous ones answer at once,
// pooled ones on a thread of their own here (joined before returning), and
// the others on the App's threads. `answered` stays false when no answer came
// within `limit`.
inline Called call(App& app, const std::string& name, const std::string& args = "{}",
                   std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    struct Answered {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<Answer> answer;
    };
    auto got = std::make_shared<Answered>();
    std::vector<std::thread> pool;
    Dispatcher d(app, [&pool](std::function<void()> job) { pool.emplace_back(std::move(job)); });
    Called out;
    out.known = d.dispatch(request_from_text(name, args), [got](Answer a) {
        std::lock_guard lk(got->mu);
        got->answer = std::move(a);
        got->cv.notify_all();
    });
    if (out.known) {
        std::unique_lock lk(got->mu);
        got->cv.wait_for(lk, limit, [&] { return got->answer.has_value(); });
        if (got->answer) {
            out.answered = true;
            out.answer = answer_value(*got->answer);
            if (*got->answer)
                if (auto* written = std::get_if<AnswerText>(&**got->answer)) out.written = std::move(written->text);
        }
    }
    for (auto& t : pool) t.join();
    return out;
}

// A command's argument object as the page sends it.
inline std::string args(std::initializer_list<std::pair<const char*, Json>> kv) {
    Json j = Json::object();
    for (const auto& [k, v] : kv) j[k] = v;
    return j.dump();
}

}  // namespace zr::test
