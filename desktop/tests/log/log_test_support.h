// What the tests of the QSO-log commands share: a contact as the page sends
// it, the answers of commands called one by one or dispatched to another
// thread, and a file of given bytes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "test_support.h"

namespace zr::log_test {

using zr::test::call;
using zr_test::slurp;
using zr_test::sqlite3_cli;
namespace fs = std::filesystem;

inline std::string qso(const std::string& call, const std::string& band, std::int64_t time_ms,
                       std::int64_t freq = 14'074'000, const std::string& mode = "FT8") {
    Json q = Json::object();
    q["id"] = 0;
    q["call"] = call;
    q["grid"] = "FN31";
    q["band"] = band;
    q["mode"] = mode;
    q["freq_hz"] = freq;
    q["time_ms"] = time_ms;
    q["rst_sent"] = "-10";
    q["rst_rcvd"] = "+03";
    q["comment"] = "";
    q["my_call"] = "DL0XX";
    q["my_grid"] = "JO40";
    return q.dump();
}

inline Json ok(const test::Called& c) {
    EXPECT_TRUE(c.known);
    EXPECT_TRUE(c.answered);
    EXPECT_TRUE(c.answer) << c.answer.error();
    return c.answer ? *c.answer : Json();
}

// The text a command wrote out as its answer.
inline std::string written(const test::Called& c) {
    ok(c);
    EXPECT_TRUE(c.written);
    return c.written.value_or("");
}

inline std::string err(const test::Called& c) {
    EXPECT_TRUE(c.answered);
    EXPECT_FALSE(c.answer) << c.answer->dump();
    return c.answer ? std::string() : c.answer.error();
}

inline std::vector<std::string> calls_of(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["call"].get<std::string>());
    return out;
}

inline const std::string kListAll = R"({"search":"","limit":100,"offset":0})";

// The answers of commands dispatched for another thread to run, in the order
// they came, and how many came on a thread other than the caller's.
struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got;
    int off_thread = 0;
    const std::thread::id caller = std::this_thread::get_id();

    Reply reply(std::function<std::string(const test::JsonAnswer&)> text) {
        return [this, text = std::move(text)](Answer a) {
            std::lock_guard lk(mu);
            got.push_back(text(test::answer_value(a)));
            off_thread += std::this_thread::get_id() != caller;
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::minutes(1), [&] { return got.size() >= n; });
    }
};

inline void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace zr::log_test
