// The pure half of the sound path: tone synthesis, gain, resampling and the
// conversion of prepared samples into the device's sample format. The exact
// order of the floating-point operations matters (tests compare samples), so
// this file must not be built with fast-math.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "sound/sound.h"

namespace zr {

namespace {

// Notes in one table may overlap in time (here the second starts at 0.12 while the first runs to
// 0.14); synth_tone adds every note into the same samples, so overlapping parts sum.
constexpr ToneNote kRise[] = {{660, 0, 0.14, 0.8}, {880, 0.12, 0.14, 0.8}, {1174.7, 0.24, 0.3, 0.8}};
constexpr ToneNote kBlip[] = {{1000, 0, 0.07, 0.6}};
constexpr ToneNote kFanfare[] = {
    {523.3, 0, 0.16, 0.8}, {659.3, 0.14, 0.16, 0.8}, {784, 0.28, 0.16, 0.8}, {1046.5, 0.42, 0.5, 0.9}};
constexpr ToneNote kChime[] = {{880, 0, 0.22, 0.8}, {1318.5, 0.18, 0.4, 0.8}};
constexpr ToneNote kAlarm[] = {
    {1200, 0, 0.15, 0.8}, {800, 0.15, 0.15, 0.8}, {1200, 0.3, 0.15, 0.8}, {800, 0.45, 0.15, 0.8}};
constexpr ToneNote kDefault[] = {{1046.5, 0, 0.45, 0.8}};

}  // namespace

// Any other name, the empty one included, gets kDefault, so every sound maps to one of six fixed
// tables, and tone_clip relies on that to keep its cache small.
std::span<const ToneNote> tone_notes(std::string_view sound) {
    if (sound == "rise") return kRise;
    if (sound == "blip") return kBlip;
    if (sound == "fanfare") return kFanfare;
    if (sound == "chime") return kChime;
    if (sound == "alarm") return kAlarm;
    return kDefault;
}

// The clip lasts until the latest note ends plus 0.15 s of silence; for kRise that is max(0.14,
// 0.26, 0.54) + 0.15 = 0.69 s of samples at kToneRate, truncated to a whole count.
MonoClip synth_tone(std::span<const ToneNote> notes) {
    constexpr double sr = kToneRate;
    double end = 0;
    for (const auto& n : notes) end = std::max(end, n.start + n.len);
    const auto total = static_cast<std::size_t>((end + 0.15) * sr);
    MonoClip clip;
    clip.rate = kToneRate;
    clip.samples.assign(total, 0.0f);
    for (const auto& note : notes) {
        const auto s0 = static_cast<std::size_t>(note.start * sr);
        const auto n = static_cast<std::size_t>(note.len * sr);
        // w1 is the angular frequency 2π·freq; w2 is its second harmonic, mixed in at 0.15 against
        // 0.8 for the fundamental.
        const double w1 = note.freq * 6.283185307179586;
        const double w2 = w1 + w1;
        // The decay exp(-t·k) reaches e^-3, about 5 %, at the note's end; the 0.05 s floor caps k
        // at 60 so very short notes still ring briefly.
        const double k = 3.0 / std::max(note.len, 0.05);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = s0 + i;
            // Truncation of start and length can push a last sample past the clip, which is
            // skipped rather than written out of range.
            if (j >= total) continue;
            const double t = static_cast<double>(i) / sr;
            // The factor 1 - exp(-400 t) ramps the start from 0 to about 98 % within 10 ms, so a
            // note does not begin with a click.
            const double v = std::exp((-t) * k) * (1.0 - std::exp(t * (-400.0))) *
                             (0.15 * std::sin(w2 * t) + 0.8 * std::sin(w1 * t)) * note.amp;
            clip.samples[j] += static_cast<float>(v);
        }
    }
    return clip;
}

const MonoClip& tone_clip(std::string_view sound) {
    // One clip per table of notes; the tables are few and fixed, and a clip
    // once made is never changed or removed, so a reference to it stays good.
    static std::mutex made_mutex;
    static std::unordered_map<const ToneNote*, MonoClip> made;
    const std::span<const ToneNote> notes = tone_notes(sound);
    // The lock is held while synthesising, so two threads cannot build the same clip twice.
    // Rehashing an unordered_map never moves its elements, so returned references survive later
    // insertions.
    std::lock_guard lock(made_mutex);
    auto it = made.find(notes.data());
    if (it == made.end()) it = made.emplace(notes.data(), synth_tone(notes)).first;
    return it->second;
}

// Volume is clamped to 0..100 and shaped by a 1.5 power: 100 gives 1.0, 50 gives about 0.354, and
// 0 gives silence.
double alert_gain(double volume) { return std::pow(std::min(std::max(volume, 0.0), 100.0) / 100.0, 1.5); }

std::vector<float> resample_linear(const std::vector<float>& in, std::uint32_t from, std::uint32_t to) {
    // Equal rates, empty input or a zero rate return a copy unchanged; a zero rate would otherwise
    // divide by zero below.
    if (from == to || in.empty() || from == 0 || to == 0) return in;
    const double ratio = static_cast<double>(from) / static_cast<double>(to);
    // Output length is input length × to/from, truncated: 1000 samples from 22050 to 48000 Hz give
    // 2176.
    const auto out_len = static_cast<std::size_t>(static_cast<double>(in.size()) / ratio);
    const std::size_t last = in.size() - 1;
    std::vector<float> out(out_len);
    for (std::size_t i = 0; i < out_len; ++i) {
        const double p = static_cast<double>(i) * ratio;
        const auto a = static_cast<std::size_t>(p);
        // Both indices are clamped to the last sample, so the final positions hold it instead of
        // reading past the end.
        const std::size_t ia = std::min(a, last);
        const std::size_t ib = std::min(a + 1, last);
        const auto f = static_cast<float>(p - static_cast<double>(a));
        out[i] = in[ia] + (in[ib] - in[ia]) * f;
    }
    return out;
}

std::string_view sample_format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return "F32";
        case SampleFormat::I16: return "I16";
        case SampleFormat::U16: return "U16";
        case SampleFormat::I8: return "I8";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F64: return "F64";
    }
    return "?";
}

std::size_t sample_bytes(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::F32:
        case SampleFormat::I32:
        case SampleFormat::U32: return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
    }
    return 0;
}

// Only these three formats have a conversion in fill_frames; any other would be written as zeroes.
bool sample_format_playable(SampleFormat f) {
    return f == SampleFormat::F32 || f == SampleFormat::I16 || f == SampleFormat::U16;
}

namespace {

template <class T, class Convert>
void fill_as(T* out, std::size_t frames, unsigned channels, std::span<const float> samples,
             std::atomic<std::size_t>& cursor, T silence, Convert convert) {
    for (std::size_t fr = 0; fr < frames; ++fr) {
        // The shared cursor hands each frame the next sample index; once the clip is used up the
        // frame gets silence. Each value is copied to every channel.
        const std::size_t idx = cursor.fetch_add(1, std::memory_order_seq_cst);
        const T v = idx < samples.size() ? convert(samples[idx]) : silence;
        for (unsigned c = 0; c < channels; ++c) *out++ = v;
    }
}

}  // namespace

void fill_frames(SampleFormat f, void* out, std::size_t frames, unsigned channels, std::span<const float> samples,
                 std::atomic<std::size_t>& cursor) {
    switch (f) {
        case SampleFormat::F32:
            fill_as<float>(static_cast<float*>(out), frames, channels, samples, cursor, 0.0f,
                           [](float v) { return v; });
            break;
        case SampleFormat::I16:
            fill_as<std::int16_t>(static_cast<std::int16_t*>(out), frames, channels, samples, cursor, 0, [](float v) {
                // The value is clamped before the cast, so gain above full scale saturates instead
                // of wrapping: 1.2 gives 32767 and -1.0 gives -32767.
                return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f));
            });
            break;
        case SampleFormat::U16:
            fill_as<std::uint16_t>(static_cast<std::uint16_t*>(out), frames, channels, samples, cursor, 32768,
                                   [](float v) {
                                       return static_cast<std::uint16_t>(
                                           std::clamp(v * 32767.0f + 32768.0f, 0.0f, 65535.0f));
                                   });
            break;
        default:
            // Not reachable: play_samples refuses other formats before a stream exists.
            std::memset(out, 0, frames * channels * sample_bytes(f));
            break;
    }
}

}  // namespace zr
