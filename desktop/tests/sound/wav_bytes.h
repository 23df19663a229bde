// WAV files for the sound tests, built chunk by chunk: the reader's cases and
// the files an alert plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::test {

// RIFF/WAVE bytes: the header, then each chunk as it is added (an odd body
// gets its pad byte). The RIFF size is not kept up to date: readers take any.
struct Wav {
    std::string b = std::string("RIFF\x24\0\0\0WAVE", 12);
    Wav& chunk(const char* id, std::string body, std::optional<std::uint32_t> declared = std::nullopt) {
        b += std::string(id, 4);
        u32(declared.value_or(static_cast<std::uint32_t>(body.size())));
        b += body;
        if (body.size() % 2) b.push_back('\0');
        return *this;
    }
    Wav& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        Wav body;
        body.b.clear();
        body.u16(tag).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
        return chunk("fmt ", body.b);
    }
    Wav& u16(std::uint16_t v) {
        b.push_back(char(v));
        b.push_back(char(v >> 8));
        return *this;
    }
    Wav& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
        return *this;
    }
};

// 16-bit samples as little-endian bytes.
inline std::string le16s(const std::vector<std::int16_t>& v) {
    Wav w;
    w.b.clear();
    for (auto s : v) w.u16(static_cast<std::uint16_t>(s));
    return w.b;
}

}  // namespace zr::test
