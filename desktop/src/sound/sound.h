// Sound alerts and speech: the alert request, the synthesised tones, the WAV
// reader, espeak-ng speech and the audio output. One alert is rendered on the
// thread that asks for it and blocks that thread until it has been heard;
// an alert played without waiting has a thread of its own from App::threads().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"
#include "vx/json_strict.h"

namespace zr {

using Outcome = std::expected<void, std::string>;

// One channel of 32-bit float samples (nominally -1..1) with its rate.
struct MonoClip {
    std::vector<float> samples;
    std::uint32_t rate = 0;
};

// ---- Alert requests -------------------------------------------------------

struct AlertReq {
    std::optional<std::string> device;  // output device name; none/blank = default
    std::string sound;                   // "none"/"" | "file" | tone name | anything else = default tone
    std::optional<std::string> file;     // WAV path when sound is "file"
    std::optional<std::string> speak;    // text spoken after the sound
    double volume = 0;                   // percent, 0..100 (clamped at output)
    std::optional<std::int32_t> rate;    // speech speed -10..10
    std::optional<std::string> voice;    // installed voice name
};

// Reads a request from a JSON object (unknown keys ignored) or an array of
// the seven fields in declared order. The error is the reason text that the
// argument error carries.
std::expected<AlertReq, std::string> read_alert_req(const vx::JValue& v);

// Plays the sound, then speaks the text, on the request's device. Blocks
// until done, or until `stop` is requested (the program is closing), which
// cuts the alert short with an error.
Outcome render_alert(const AlertReq& req, std::stop_token stop = {});

// ---- Tones ----------------------------------------------------------------

struct ToneNote {
    double freq;   // Hz
    double start;  // s from the start of the tone
    double len;    // s
    double amp;    // factor, at most 1
};

inline constexpr std::uint32_t kToneRate = 44100;

// The notes of a named tone; any unknown name gives the default one-note tone.
std::span<const ToneNote> tone_notes(std::string_view sound);

// Renders notes into one buffer at 44,100 Hz, with 0.15 s of silence after
// the last note.
MonoClip synth_tone(std::span<const ToneNote> notes);

// The named tone's clip (`synth_tone(tone_notes(sound))`), rendered once and
// kept: a burst of alerts would otherwise compute the same samples on every
// alert's thread at once and take the processor from the window meanwhile.
const MonoClip& tone_clip(std::string_view sound);

// ---- WAV files ------------------------------------------------------------

// Reads a RIFF/WAVE file of 8, 16 or 24-bit integer PCM and mixes it down to
// one channel. Errors begin with the path.
std::expected<MonoClip, std::string> decode_wav(const std::string& path);

// The same for bytes already in memory; `label` stands where the path would.
std::expected<MonoClip, std::string> decode_wav_bytes(std::string_view label, std::string_view bytes);

// ---- Output stage ---------------------------------------------------------

enum class SampleFormat { F32, I16, U16, I8, I32, I64, U8, U32, U64, F64 };

// "F32", "I16", ... as used in the unsupported-format error.
std::string_view sample_format_name(SampleFormat f);
std::size_t sample_bytes(SampleFormat f);
bool sample_format_playable(SampleFormat f);

// (volume / 100) ^ 1.5 with volume clamped to 0..100.
double alert_gain(double volume);

// Straight-line interpolation from `from` Hz to `to` Hz; equal rates or an
// empty input are copied unchanged.
std::vector<float> resample_linear(const std::vector<float>& in, std::uint32_t from, std::uint32_t to);

// Fills `frames` interleaved frames of `channels` samples in format `f` (one
// of the playable three) from `samples`, advancing `cursor` by one per frame;
// past the end every frame is silence. Allocates nothing and takes no lock.
void fill_frames(SampleFormat f, void* out, std::size_t frames, unsigned channels, std::span<const float> samples,
                 std::atomic<std::size_t>& cursor);

// Plays a clip on the named output device (trimmed; none or blank = the
// system default) at the alert volume, and returns once it has been heard
// plus a quarter second of silence, or at once when `stop` is requested.
Outcome play_samples(const std::optional<std::string>& device, MonoClip clip, double volume,
                     std::stop_token stop = {});

// The names of the output devices, in the platform's order: the names that
// play_samples matches a device name against.
std::vector<std::string> list_output_device_names();

// ---- Speech ---------------------------------------------------------------

// espeak-ng words per minute for a speech rate of -10..10 (clamped; none = 0).
int speech_wpm(std::optional<std::int32_t> rate);

// The voice names of espeak-ng's voice table ("--voices" output), in order.
std::vector<std::string> parse_voice_table(std::string_view table);

// The voice file for a listed voice name, or none when not installed.
std::optional<std::string> voice_file_for(std::string_view table, std::string_view name);

// Speaks `text` (already trimmed, not empty) into a clip.
std::expected<MonoClip, std::string> speak_to_clip(const std::string& text, std::optional<std::int32_t> rate,
                                                   const std::optional<std::string>& voice);

// Installed voice names; empty when espeak-ng cannot be run.
std::vector<std::string> list_voice_names();

// ---- Commands -------------------------------------------------------------

Answer cmd_play_alert(App& app, const Args& args);
Answer cmd_list_voices(App& app, const Args& args);
Answer cmd_list_audio_devices(App& app, const Args& args);

}  // namespace zr
