// Alert requests and the two sound commands. The core keeps no alert state:
// each request is played on the thread that runs it, and alerts that overlap
// simply play side by side.
#include "sound/sound.h"

#include <cstdio>

#include "vx/text.h"

namespace zr {

namespace {

using vx::JValue;

// Null reads as an empty optional; any other value goes through `read`, by default the plain
// string reader, and its error is passed on unchanged, so a number where text is expected fails
// instead of counting as absent.
std::expected<std::optional<std::string>, std::string> read_opt_text(
    const JValue& v, std::expected<std::string, std::string> (*read)(const JValue&) = vx::read_string) {
    if (v.is_null()) return std::optional<std::string>{};
    auto s = read(v);
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
}

// Null is no rate; integer kinds within the checked bounds become the rate, other integers give an
// "invalid value" error and every other kind, such as 1.5 or a string, an "invalid type" error.
std::expected<std::optional<std::int32_t>, std::string> read_opt_i32(const JValue& v) {
    if (v.is_null()) return std::optional<std::int32_t>{};
    if (v.kind == JValue::Kind::Int && v.i >= INT32_MIN) return std::optional<std::int32_t>(static_cast<std::int32_t>(v.i));
    if (v.kind == JValue::Kind::UInt && v.u <= INT32_MAX) return std::optional<std::int32_t>(static_cast<std::int32_t>(v.u));
    if (v.kind == JValue::Kind::Int || v.kind == JValue::Kind::UInt)
        return std::unexpected("invalid value: " + vx::describe_unexpected(v) + ", expected i32");
    return std::unexpected("invalid type: " + vx::describe_unexpected(v) + ", expected i32");
}

// The field names in the order of AlertReq's members; a name's index here is both its array
// position and its case in read_field, so the three must stay in step.
constexpr std::string_view kFields[] = {"device", "sound", "file", "speak", "volume", "rate", "voice"};

// Reads field number `i` of the request from `v` into `req`.
std::expected<void, std::string> read_field(std::size_t i, const JValue& v, AlertReq& req) {
    // Moves a successful read into the member, or hands back the reader's error and leaves the
    // member as it was.
    auto put = [](auto r, auto& into) -> std::expected<void, std::string> {
        if (!r) return std::unexpected(r.error());
        into = std::move(*r);
        return {};
    };
    switch (i) {
        case 0: return put(read_opt_text(v), req.device);
        case 1: return put(vx::read_string(v), req.sound);
        case 2: return put(read_opt_text(v, vx::read_path), req.file);
        case 3: return put(read_opt_text(v), req.speak);
        case 4: return put(vx::read_f64(v), req.volume);
        case 5: return put(read_opt_i32(v), req.rate);
        // Index 6, "voice"; both callers pass only indexes 0..6.
        default: return put(read_opt_text(v), req.voice);
    }
}

// The text and its newline go out in one write and are flushed at once, so the line reaches
// standard error without waiting for a buffer.
void write_stderr_line(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::expected<AlertReq, std::string> read_alert_req(const JValue& v) {
    AlertReq req;
    if (v.is_array()) {
        const std::size_t n = v.arr.size();
        // Fields are read before the length is checked, so a short array with a bad early field
        // reports that field's error; a five-element array whose fields all read ends with
        // "invalid length 5".
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 7); ++i)
            if (auto r = read_field(i, v.arr[i], req); !r) return std::unexpected(r.error());
        if (n < 7)
            return std::unexpected("invalid length " + std::to_string(n) + ", expected struct AlertReq with 7 elements");
        if (n > 7) return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        return req;
    }
    if (!v.is_object()) return std::unexpected("invalid type: " + vx::describe_unexpected(v) + ", expected struct AlertReq");
    bool seen[7] = {};
    // Keys that match no field name are skipped; a known key that appears twice fails at its
    // second appearance, even when both values are equal.
    for (const auto& [key, value] : v.obj) {
        for (std::size_t i = 0; i < 7; ++i) {
            if (key != kFields[i]) continue;
            if (seen[i]) return std::unexpected("duplicate field `" + key + "`");
            seen[i] = true;
            if (auto r = read_field(i, value, req); !r) return std::unexpected(r.error());
        }
    }
    // In object form only sound and volume are required and the other five keep their empty
    // defaults; the array form needs all seven.
    if (!seen[1]) return std::unexpected(std::string("missing field `sound`"));
    if (!seen[4]) return std::unexpected(std::string("missing field `volume`"));
    return req;
}

Outcome render_alert(const AlertReq& req, std::stop_token stop) {
    // The sound name is matched exactly: no trimming, no case folding.
    if (req.sound == "file") {
        // A file sound with no path or a blank path fails before anything plays, so the text is
        // not spoken either.
        if (!req.file || vx::trim_ws(*req.file).empty()) return std::unexpected(std::string("no sound file chosen"));
        auto clip = decode_wav(*req.file);
        if (!clip) return std::unexpected(clip.error());
        if (auto r = play_samples(req.device, std::move(*clip), req.volume, stop); !r) return r;
    } else if (req.sound != "none" && !req.sound.empty()) {
        if (auto r = play_samples(req.device, tone_clip(req.sound), req.volume, stop); !r) return r;
    }
    // Speech starts only after the sound has finished, since play_samples blocks; a speak text of
    // only whitespace adds nothing.
    if (req.speak) {
        const std::string text(vx::trim_ws(*req.speak));
        if (!text.empty()) {
            auto clip = speak_to_clip(text, req.rate, req.voice);
            if (!clip) return std::unexpected(clip.error());
            return play_samples(req.device, std::move(*clip), req.volume, stop);
        }
    }
    return {};
}

Answer cmd_play_alert(App& app, const Args& args) {
    auto req = args.record<AlertReq>("req", read_alert_req);
    if (!req) return std::unexpected(req.error());
    auto wait = args.opt_bool("wait");
    if (!wait) return std::unexpected(wait.error());
    // Waiting ties the answer to the alert's outcome; without it the answer is null as soon as the
    // thread starts, and failures reach only standard error.
    if (wait->value_or(false)) {
        // Already on a blocking-pool worker: play here and answer the outcome.
        if (auto r = render_alert(*req); !r) return std::unexpected(r.error());
        return Json();
    }
    // The request is moved into the thread's function so it outlives this call; the stop token
    // that function receives lets a closing program cut the alert short.
    auto started = app.threads().start([req = std::move(*req)](std::stop_token stop) {
        try {
            // An alert cut short because the program is closing is no failure to report.
            if (auto r = render_alert(req, stop); !r && !stop.stop_requested()) write_stderr_line("alert: " + r.error());
        } catch (const std::exception& e) {
            write_stderr_line(std::string("alert: ") + e.what());
        }
    });
    // When no thread could be started, that error is the answer and nothing plays.
    if (!started) return std::unexpected(started.error());
    return Json();
}

Answer cmd_list_voices(App&, const Args&) {
    Json out = Json::array();
    // The names are moved into the array in the order given; no voices gives [].
    for (auto& name : list_voice_names()) out.push_back(std::move(name));
    return out;
}

Answer cmd_list_audio_devices(App&, const Args&) {
    Json out = Json::array();
    // The names are moved into the array in the platform's order; no devices gives [].
    for (auto& name : list_output_device_names()) out.push_back(std::move(name));
    return out;
}

}  // namespace zr
