// Helpers for the serial CAT tests: hex text of bytes, a Kenwood IF reply,
// CI-V frames, and a session over a scripted radio.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "scripted_line.h"
#include "vx/serialcat.h"

namespace vx {
inline void PrintTo(const SerialReading& r, std::ostream* os) {
    *os << '{' << r.mode << ", " << r.freq_hz << ", " << (r.tx ? "tx" : "rx") << '}';
}
}  // namespace vx

namespace vx::test {

inline std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", x);
        out += buf;
    }
    return out;
}
inline std::string hex(const std::string& s) {
    return hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
inline std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An IF reply of 38 characters, Kenwood layout, normalised (no ";").
inline std::string if_reply(const std::string& freq11, char tx, char mode) {
    std::string r = "IF" + freq11 + "     +000000 00";  // bytes 13..27
    r += tx;
    r += mode;
    r += "0000000";
    return r;
}

// A session in `dialect` over a scripted radio.
struct Radio {
    std::shared_ptr<LineScript> script = std::make_shared<LineScript>();
    SerialSession session;
    explicit Radio(const SerialDialect& dialect, PttMethod ptt = PttMethod::Cat, std::uint8_t civ = 0x94)
        : session(std::make_unique<ScriptedLine>(script), dialect, civ, ptt) {}
    void answer(const std::string& cmd, const std::string& reply) { script->answers[cmd] = reply; }
    std::string err(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }
};

// FE FE, the body, FD.
inline std::string civ(std::initializer_list<int> body) {
    std::string s = bytes({0xFE, 0xFE});
    for (int b : body) s.push_back(static_cast<char>(b));
    s.push_back(static_cast<char>(0xFD));
    return s;
}

}  // namespace vx::test
