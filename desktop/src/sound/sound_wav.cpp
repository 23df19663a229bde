// RIFF/WAVE reader for alert sounds and synthesised speech. Integer PCM at 8,
// 16 or 24 bits, any channel count (averaged down to one), the rate kept. All
// offsets are 64-bit so that a chunk size near 4 GiB cannot wrap around.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "sound/sound.h"
#include "vx/errors.h"

namespace zr {

namespace {

// Both readers assemble little-endian values byte by byte, so they work on any host order and any
// alignment.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Reads until end of file rather than trusting the stat size, which is used only to reserve space
// and only for regular files. Reads broken by a signal are retried, allocation failures become
// ENOMEM or EFBIG text, and every path closes the descriptor.
std::expected<std::string, std::string> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(vx::os_error_text(errno));
    std::string data;
    struct stat st {};
    try {
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                int e = errno;
                ::close(fd);
                return std::unexpected(vx::os_error_text(e));
            }
            if (n == 0) break;
            data.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return std::unexpected(vx::os_error_text(ENOMEM));
    } catch (const std::length_error&) {
        ::close(fd);
        return std::unexpected(vx::os_error_text(EFBIG));
    }
    ::close(fd);
    return data;
}

}  // namespace

std::expected<MonoClip, std::string> decode_wav(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(path + ": " + bytes.error());
    return decode_wav_bytes(path, *bytes);
}

std::expected<MonoClip, std::string> decode_wav_bytes(std::string_view label, std::string_view bytes) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t size = bytes.size();
    const std::string who(label);
    // Under 44 bytes there is no room for the RIFF header plus a minimal fmt and data header, and
    // this check also keeps the first chunk header readable.
    if (size < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return std::unexpected(who + ": not a WAV file");

    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t p = 12;
    for (;;) {
        const unsigned char* id = d + p;
        const std::uint64_t chunk = le32(d + p + 4);
        const std::uint64_t body = p + 8;
        // The fmt chunk must come before data; otherwise the fields are still zero and the check
        // below refuses the file.
        if (std::memcmp(id, "data", 4) == 0) {
            if (channels == 0 || rate == 0 || (tag != 1 && tag != 0xFFFE) || (bits != 8 && bits != 16 && bits != 24))
                return std::unexpected(who + ": only 8/16/24-bit PCM WAV files are supported");
            // A data size past the end of the file is cut to what is present, and integer division
            // drops a partial last frame: 1001 bytes of 16-bit stereo (4-byte frames) give 250
            // frames.
            const std::uint64_t end = std::min(size, body + chunk);
            const std::uint64_t bps = bits / 8u;
            const std::uint64_t frame = bps * channels;
            const std::uint64_t frames = (end - body) / frame;
            MonoClip clip;
            clip.rate = rate;
            try {
                clip.samples.resize(static_cast<std::size_t>(frames));
            } catch (const std::bad_alloc&) {
                return std::unexpected(who + ": " + vx::os_error_text(ENOMEM));
            }
            const float chf = static_cast<float>(channels);
            const unsigned char* s = d + body;
            for (std::uint64_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (unsigned c = 0; c < channels; ++c, s += bps) {
                    float v;
                    if (bits == 8) {
                        // 8-bit PCM is unsigned around 128; 0.0078125 is 1/128, so 0 maps to -1.0
                        // and 255 to 0.9921875.
                        v = (static_cast<float>(s[0]) + (-128.0f)) * 0.0078125f;
                    } else if (bits == 16) {
                        v = static_cast<float>(static_cast<std::int16_t>(le16(s))) * (1.0f / 32768.0f);
                    } else {
                        std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[0]) |
                                                                   static_cast<std::uint32_t>(s[1]) << 8 |
                                                                   static_cast<std::uint32_t>(s[2]) << 16);
                        // Sign-extends the 24-bit value: 0xFFFFFF becomes -1 and 0x800000 becomes
                        // -8388608, which scales to -1.0.
                        if (x & 0x800000) x -= 0x1000000;
                        v = static_cast<float>(x) * (1.0f / 8388608.0f);
                    }
                    sum += v;
                }
                // The channels of a frame are averaged into one mono sample.
                clip.samples[static_cast<std::size_t>(f)] = sum / chf;
            }
            return clip;
        }
        // p + 24 <= size ensures the fields read up to body + 16 lie inside the data; a shorter
        // fmt chunk is ignored.
        if (std::memcmp(id, "fmt ", 4) == 0 && p + 24 <= size) {
            tag = le16(d + body);
            channels = le16(d + body + 2);
            rate = le32(d + body + 4);
            bits = le16(d + body + 14);
        }
        // Odd-sized chunks are followed by one pad byte: a 5-byte chunk puts the next header at
        // body + 6.
        p = body + chunk + (chunk & 1u);
        // p is tested against size before subtracting, so the unsigned difference cannot
        // underflow; the loop stops once no further 8-byte header fits.
        if (p > size || size - p < 8) return std::unexpected(who + ": no audio data");
    }
}

}  // namespace zr
