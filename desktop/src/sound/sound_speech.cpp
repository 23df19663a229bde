// Spoken alerts through espeak-ng: the text goes in on standard input (never
// on the command line, it holds callsigns from the air), the WAV comes back on
// standard output, so no file is written anywhere. Each run has a time-out.
#include <QString>

#include <algorithm>

#include "sys/child_run.h"
#include "sound/sound.h"
#include "vx/text.h"

namespace zr {

namespace {

constexpr const char* kEspeak = "espeak-ng";
constexpr auto kSpeechTimeout = std::chrono::seconds(30);
constexpr auto kVoicesTimeout = std::chrono::seconds(10);

std::string lossy_utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// The rows of the voice table as whitespace-separated fields, header skipped:
// Pty, Language, Age/Gender, VoiceName, File, other languages...
std::vector<std::vector<std::string_view>> table_rows(std::string_view table) {
    std::vector<std::vector<std::string_view>> rows;
    while (!table.empty()) {
        auto nl = table.find('\n');
        std::string_view line = table.substr(0, nl);
        table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) fields.push_back(line.substr(i, j - i));
            i = j;
        }
        if (fields.size() < 5 || fields[0] == "Pty") continue;
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::expected<std::string, std::string> voice_table() {
    auto r = run_child({kEspeak, "--voices"}, {}, kVoicesTimeout);
    if (!r) return std::unexpected(r.error());
    return lossy_utf8(r->out);
}

}  // namespace

int speech_wpm(std::optional<std::int32_t> rate) {
    // espeak-ng speaks 80..450 words a minute with 175 as its normal speed;
    // -10..10 maps linearly on each side of normal so both ends are reached.
    const int r = rate ? std::clamp(*rate, -10, 10) : 0;
    return r >= 0 ? 175 + r * 275 / 10 : 175 + r * 95 / 10;
}

std::vector<std::string> parse_voice_table(std::string_view table) {
    std::vector<std::string> names;
    for (const auto& row : table_rows(table)) names.emplace_back(row[3]);
    return names;
}

std::optional<std::string> voice_file_for(std::string_view table, std::string_view name) {
    for (const auto& row : table_rows(table))
        if (row[3] == name) return std::string(row[4]);
    return std::nullopt;
}

std::expected<MonoClip, std::string> speak_to_clip(const std::string& text, std::optional<std::int32_t> rate,
                                                   const std::optional<std::string>& voice) {
    std::vector<std::string> argv = {kEspeak, "--stdout", "--stdin", "-s", std::to_string(speech_wpm(rate))};
    if (voice && !voice->empty()) {
        // The voice is chosen by its listed name; espeak-ng wants the voice
        // file, taken from its own table, so nothing from the request itself
        // reaches the command line. A name that is not installed keeps the
        // default voice.
        if (auto table = voice_table()) {
            if (auto file = voice_file_for(*table, *voice)) {
                argv.push_back("-v");
                argv.push_back(*file);
            }
        }
    }
    auto r = run_child(argv, text, kSpeechTimeout);
    if (!r) return std::unexpected("could not start espeak-ng: " + r.error());
    if (r->timed_out)
        return std::unexpected("speech failed: espeak-ng did not finish within " +
                               std::to_string(std::chrono::seconds(kSpeechTimeout).count()) + " s");
    if (r->exit_code != 0) return std::unexpected("speech failed: " + std::string(vx::trim_ws(lossy_utf8(r->err))));
    return decode_wav_bytes("espeak-ng output", r->out);
}

std::vector<std::string> list_voice_names() {
    auto table = voice_table();
    if (!table) return {};
    return parse_voice_table(*table);
}

}  // namespace zr
