// Tone synthesis, gain, resampling and the conversion into device samples.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/sound.h"

using namespace zr;

namespace {
std::size_t silent_tail(const MonoClip& c) {
    std::size_t n = 0;
    for (auto it = c.samples.rbegin(); it != c.samples.rend() && *it == 0.0f; ++it) ++n;
    return n;
}
}  // namespace

TEST(SoundTones, LengthsStartAndSilentTail) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"ding", 26460}, {"blip", 9702}, {"rise", 30429}, {"chime", 32193}, {"alarm", 33075},
        {"fanfare", 47186},  // 0.42 + 0.5 + 0.15 falls just short of 1.07
    };
    for (const auto& [name, len] : cases) {
        MonoClip c = synth_tone(tone_notes(name));
        EXPECT_EQ(c.rate, 44100u) << name;
        ASSERT_EQ(c.samples.size(), len) << name;
        EXPECT_EQ(c.samples[0], 0.0f) << name;
        // The last 0.15 s are silence (6,614 or 6,615 samples after truncation).
        EXPECT_GE(silent_tail(c), 6614u) << name;
        EXPECT_LE(silent_tail(c), 6616u) << name;
    }
}

TEST(SoundTones, NamesAreExact) {
    const MonoClip ding = synth_tone(tone_notes("ding"));
    for (const char* name : {"Rise", " rise", "rise ", "CHIME", "none ", "", "file"}) {
        MonoClip c = synth_tone(tone_notes(name));
        EXPECT_EQ(c.samples, ding.samples) << '"' << name << '"';
    }
    EXPECT_NE(synth_tone(tone_notes("rise")).samples.size(), ding.samples.size());
}

TEST(SoundTones, KeptClipIsTheRenderedTone) {
    // Names that share a table share one kept clip; each is the tone as rendered.
    for (const char* name : {"ding", "blip", "rise", "chime", "alarm", "fanfare", "Rise", ""}) {
        const MonoClip& kept = tone_clip(name);
        const MonoClip made = synth_tone(tone_notes(name));
        EXPECT_EQ(kept.rate, made.rate) << name;
        EXPECT_EQ(kept.samples, made.samples) << name;
        EXPECT_EQ(&tone_clip(name), &kept) << name;
    }
    EXPECT_EQ(&tone_clip("Rise"), &tone_clip("ding"));
    EXPECT_NE(&tone_clip("rise"), &tone_clip("ding"));
}

TEST(SoundTones, KnownValues) {
    const MonoClip ding = synth_tone(tone_notes("ding"));
    EXPECT_NEAR(ding.samples[100], 0.1986, 5e-4);
    float peak = 0;
    for (float s : synth_tone(tone_notes("fanfare")).samples) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.744, 1e-3);

    // "alarm" notes are 6,615 samples long and follow each other: the second
    // one starts at its own t = 0, where the attack makes it silent.
    const MonoClip alarm = synth_tone(tone_notes("alarm"));
    EXPECT_NE(alarm.samples[6614], 0.0f);
    EXPECT_EQ(alarm.samples[6615], 0.0f);
    EXPECT_NE(alarm.samples[6616], 0.0f);
    EXPECT_EQ(alarm.samples[13230], 0.0f);
    EXPECT_EQ(alarm.samples[19845], 0.0f);
}

TEST(SoundTones, OverlappingNotesAdd) {
    // In "rise" the first two notes overlap from sample 5,292 to 6,173.
    auto notes = tone_notes("rise");
    const MonoClip all = synth_tone(notes);
    const MonoClip a = synth_tone(notes.subspan(0, 1));
    const MonoClip b = synth_tone(notes.subspan(1, 1));
    for (std::size_t j : {5300u, 5800u, 6173u}) {
        ASSERT_NE(a.samples[j], 0.0f);
        ASSERT_NE(b.samples[j], 0.0f);
        EXPECT_EQ(all.samples[j], a.samples[j] + b.samples[j]) << j;
    }
    EXPECT_EQ(all.samples[6174], b.samples[6174]);  // the first note has stopped
    EXPECT_EQ(a.samples[6174], 0.0f);
}

TEST(SoundOutputStage, Gain) {
    const std::pair<double, double> cases[] = {{-20, 0}, {0, 0}, {50, 0.35355339}, {100, 1}, {150, 1}};
    for (const auto& [vol, gain] : cases) EXPECT_NEAR(alert_gain(vol), gain, 1e-8) << vol;
}

TEST(SoundOutputStage, LinearResampling) {
    // Doubling the rate interpolates half-way points; past the end the last
    // sample is held.
    EXPECT_EQ(resample_linear({0, 1, 2, 3}, 1, 2), (std::vector<float>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3}));
    // Same rate or empty input: unchanged.
    EXPECT_EQ(resample_linear({0.25f, -1}, 44100, 44100), (std::vector<float>{0.25f, -1}));
    EXPECT_TRUE(resample_linear({}, 8000, 44100).empty());
    // 48,000 samples at 48 kHz onto 44.1 kHz: 44,099 samples, not 44,100.
    std::vector<float> second(48000);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<float>(i);
    auto down = resample_linear(second, 48000, 44100);
    ASSERT_EQ(down.size(), 44099u);
    EXPECT_EQ(down[0], 0.0f);
    EXPECT_NEAR(down[44098], 44098 * 48000.0 / 44100.0, 0.01);
}

TEST(SoundOutputStage, FramesPerFormat) {
    const std::vector<float> src = {1.0f, -1.0f, 0.5f, 2.0f, -2.0f};
    struct Case {
        SampleFormat fmt;
        std::vector<double> expect;  // one value per frame, then two silent frames
    };
    const Case cases[] = {
        {SampleFormat::F32, {1.0, -1.0, 0.5, 2.0, -2.0, 0.0, 0.0}},
        {SampleFormat::I16, {32767, -32767, 16383, 32767, -32768, 0, 0}},
        {SampleFormat::U16, {65535, 1, 49151, 65535, 0, 32768, 32768}},
    };
    const unsigned channels = 6;
    for (const auto& c : cases) {
        const std::size_t frames = c.expect.size();
        std::vector<unsigned char> buf(frames * channels * sample_bytes(c.fmt));
        std::atomic<std::size_t> cursor{0};
        // Two calls, as a device asks for its buffer in pieces.
        fill_frames(c.fmt, buf.data(), 3, channels, src, cursor);
        fill_frames(c.fmt, buf.data() + 3 * channels * sample_bytes(c.fmt), frames - 3, channels, src, cursor);
        EXPECT_EQ(cursor.load(), frames);
        for (std::size_t f = 0; f < frames; ++f) {
            for (unsigned ch = 0; ch < channels; ++ch) {
                const std::size_t i = f * channels + ch;
                double got = 0;
                if (c.fmt == SampleFormat::F32) got = reinterpret_cast<const float*>(buf.data())[i];
                if (c.fmt == SampleFormat::I16) got = reinterpret_cast<const std::int16_t*>(buf.data())[i];
                if (c.fmt == SampleFormat::U16) got = reinterpret_cast<const std::uint16_t*>(buf.data())[i];
                EXPECT_EQ(got, c.expect[f]) << sample_format_name(c.fmt) << " frame " << f << " channel " << ch;
            }
        }
    }
}
