// The WAV reader: depths, chunk walking and broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sound/sound.h"
#include "sound/wav_bytes.h"

using namespace zr;
using namespace std::string_literals;

using test::le16s;
using test::Wav;

// Each case decodes a whole file built in memory; the expected floats show the scaling: 8-bit is
// unsigned around 128, so 0xff gives 127/128 = 0.9921875, 16-bit divides by 32768, and 24-bit
// 0x7fffff gives 8388607/8388608, while stereo frames 16384 and 0 become one sample, (0.5 + 0) / 2
// = 0.25.
TEST(SoundWav, SampleValuesOfEachDepth) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<float> samples;
    };
    const Case cases[] = {
        {"8-bit", Wav().fmt(1, 1, 8000, 8).chunk("data", "\x80\xff\x00"s).b, {0.0f, 0.9921875f, -1.0f}},
        {"16-bit", Wav().fmt(1, 1, 8000, 16).chunk("data", le16s({32767, -32768})).b, {0.999969482421875f, -1.0f}},
        {"24-bit", Wav().fmt(1, 1, 8000, 24).chunk("data", "\xff\xff\x7f\x00\x00\x80"s).b, {0.99999988079071f, -1.0f}},
        {"stereo 16-bit", Wav().fmt(1, 2, 8000, 16).chunk("data", le16s({16384, 0})).b, {0.25f}},
        {"extensible tag read as PCM", Wav().fmt(0xFFFE, 1, 8000, 16).chunk("data", le16s({-16384})).b, {-0.5f}},
        {"odd LIST chunk skipped with its pad",
         Wav().fmt(1, 1, 8000, 16).chunk("LIST", "abcdefg").chunk("data", le16s({8192})).b, {0.25f}},
        {"data size past the end plays the rest",
         Wav().fmt(1, 1, 8000, 16).chunk("data", le16s({8192, 8192}), 0x7ffff000).b, {0.25f, 0.25f}},
        {"18-byte fmt chunk (with an extension size)",
         [] {
             // The size field of the fmt chunk sits at offset 16 (12-byte RIFF header plus the
             // "fmt " id), and its 16-byte body ends at offset 36, where the zero extension size
             // goes; the RIFF size is left stale on purpose.
             Wav w = Wav().fmt(1, 1, 8000, 16).chunk("data", le16s({8192}));
             w.b[16] = 18;
             w.b.insert(w.b.begin() + 36, {'\0', '\0'});
             return w.b;
         }(),
         {0.25f}},
    };
    // A declared data size of 0x7ffff000 with only four bytes present must yield those two samples
    // rather than an error.
    for (const auto& c : cases) {
        auto clip = decode_wav_bytes("x.wav", c.bytes);
        ASSERT_TRUE(clip) << c.what << ": " << clip.error();
        EXPECT_EQ(clip->rate, 8000u) << c.what;
        EXPECT_EQ(clip->samples, c.samples) << c.what;
    }
}

TEST(SoundWav, FramesAndEmptyData) {
    // 44 bytes with an empty data chunk: an empty clip at the file's rate.
    std::string empty = Wav().fmt(1, 1, 8000, 16).chunk("data", "").b;
    // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header: the smallest file the
    // reader accepts.
    ASSERT_EQ(empty.size(), 44u);
    auto c = decode_wav_bytes("x.wav", empty);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->samples.empty());
    EXPECT_EQ(c->rate, 8000u);
    // RIFF size may hold anything.
    empty[4] = empty[5] = empty[6] = empty[7] = 0;
    EXPECT_TRUE(decode_wav_bytes("x.wav", empty));
    // Three channels of 24 bits, 1,000 bytes: 111 whole frames, the last byte ignored.
    auto three = decode_wav_bytes("x.wav", Wav().fmt(1, 3, 22050, 24).chunk("data", std::string(1000, '\0')).b);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->samples.size(), 111u);
}

// Every failure is reported as the given path, a colon and a fixed reason; 43 bytes is one short
// of the smallest valid file, and the RIFF and WAVE tags are compared case-sensitively.
TEST(SoundWav, BrokenFiles) {
    const std::string ok = Wav().fmt(1, 1, 8000, 16).chunk("data", "").b;
    std::string lower = ok;
    lower.replace(0, 4, "riff");
    std::string no_wave = ok;
    no_wave.replace(8, 4, "wave");
    std::string tail = Wav().fmt(1, 1, 8000, 16).chunk("junk", std::string(16, 'j')).b + "abc";
    // A data chunk before fmt counts as unsupported, and three stray bytes after the last chunk
    // are too few for a chunk header, so the walk ends without finding data.
    const std::pair<std::string, const char*> cases[] = {
        {ok.substr(0, 43), "not a WAV file"},
        {lower, "not a WAV file"},
        {no_wave, "not a WAV file"},
        {Wav().chunk("data", "").fmt(1, 1, 8000, 16).chunk("pad ", std::string(8, 'p')).b,
         "only 8/16/24-bit PCM WAV files are supported"},
        {Wav().fmt(1, 1, 8000, 32).chunk("data", std::string(8, '\0')).b, "only 8/16/24-bit PCM WAV files are supported"},
        {Wav().fmt(3, 1, 8000, 16).chunk("data", std::string(8, '\0')).b, "only 8/16/24-bit PCM WAV files are supported"},
        {Wav().fmt(1, 0, 8000, 16).chunk("data", std::string(8, '\0')).b, "only 8/16/24-bit PCM WAV files are supported"},
        {Wav().fmt(1, 1, 0, 16).chunk("data", std::string(8, '\0')).b, "only 8/16/24-bit PCM WAV files are supported"},
        {Wav().fmt(1, 1, 8000, 16).chunk("junk", std::string(16, 'j')).b, "no audio data"},
        {tail, "no audio data"},
        // A chunk size near 4 GiB must not wrap the walk back into the file.
        {Wav().fmt(1, 1, 8000, 16).chunk("junk", std::string(16, 'j'), 0xFFFFFFF0u).chunk("data", le16s({1})).b,
         "no audio data"},
    };
    for (const auto& [bytes, reason] : cases) {
        auto c = decode_wav_bytes("/tmp/a b.wav", bytes);
        ASSERT_FALSE(c) << reason;
        EXPECT_EQ(c.error(), std::string("/tmp/a b.wav: ") + reason);
    }
}

// Open errors carry the system message and its errno in parentheses after the path.
TEST(SoundWav, FileErrorsBeginWithThePath) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string missing = (dir / "zr-no-such-file.wav").string();
    EXPECT_EQ(decode_wav(missing).error(), missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(decode_wav(dir.string()).error(), dir.string() + ": Is a directory (os error 21)");
    // The pid in the name keeps concurrent runs apart, and the file is removed before the
    // assertions so a failure leaves nothing behind.
    const std::string real = (dir / ("zr-wav-" + std::to_string(::getpid()) + ".wav")).string();
    std::ofstream(real, std::ios::binary) << Wav().fmt(1, 1, 16000, 16).chunk("data", le16s({-8192})).b;
    auto c = decode_wav(real);
    std::filesystem::remove(real);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->rate, 16000u);
    EXPECT_EQ(c->samples, std::vector<float>{-0.25f});
}
