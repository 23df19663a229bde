// A serial line to a scripted radio: every command written is looked up in a
// table of answers, whose bytes then wait to be read; a read with nothing
// waiting times out, as an unanswered radio does. Records what was written.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "vx/serialcat.h"

namespace vx::test {

// The state a test keeps after handing the line to a session.
struct LineScript {
    // Answer to each command, by its exact bytes; no entry, no answer.
    std::map<std::string, std::string> answers;
    // Answers given once each, in order, before `answers` is looked at.
    std::map<std::string, std::deque<std::string>> once;
    std::string input;                 // bytes waiting to be read
    std::vector<std::string> writes;   // each command as written
    std::optional<LineError> write_error;
    std::optional<LineError> empty_read = LineError{LineError::Kind::TimedOut, {}};
    std::optional<std::string> line_error;  // for set_rts / set_dtr
    bool rts = false;
    bool dtr = false;
    int discards = 0;
    std::vector<int> pauses_ms;
};

class ScriptedLine : public SerialLine {
public:
    explicit ScriptedLine(std::shared_ptr<LineScript> s) : s_(std::move(s)) {}

    std::expected<void, LineError> discard_input() override {
        s_->input.clear();
        ++s_->discards;
        return {};
    }
    std::expected<void, LineError> write_all(std::span<const std::uint8_t> bytes) override {
        if (s_->write_error) return std::unexpected(*s_->write_error);
        std::string cmd(bytes.begin(), bytes.end());
        s_->writes.push_back(cmd);
        if (auto q = s_->once.find(cmd); q != s_->once.end() && !q->second.empty()) {
            s_->input += q->second.front();
            q->second.pop_front();
        } else if (auto a = s_->answers.find(cmd); a != s_->answers.end()) {
            s_->input += a->second;
        }
        return {};
    }
    std::expected<std::uint8_t, LineError> read_byte() override {
        if (s_->input.empty()) {
            if (s_->empty_read) return std::unexpected(*s_->empty_read);
            return std::unexpected(LineError{LineError::Kind::TimedOut, {}});
        }
        auto b = static_cast<std::uint8_t>(s_->input.front());
        s_->input.erase(0, 1);
        return b;
    }
    std::expected<void, std::string> set_rts(bool on) override {
        if (s_->line_error) return std::unexpected(*s_->line_error);
        s_->rts = on;
        return {};
    }
    std::expected<void, std::string> set_dtr(bool on) override {
        if (s_->line_error) return std::unexpected(*s_->line_error);
        s_->dtr = on;
        return {};
    }
    void pause(std::chrono::milliseconds d) override { s_->pauses_ms.push_back(static_cast<int>(d.count())); }

private:
    std::shared_ptr<LineScript> s_;
};

// Bytes from a list of byte values.
inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace vx::test
