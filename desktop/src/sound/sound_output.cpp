// Audio output on Qt Multimedia. Devices are matched by the name the operator
// sees (QAudioDevice::description). Each clip gets its own QAudioSink on its
// own QThread in push mode, so overlapping alerts play side by side and the
// server mixes them. All preparation happens before the stream opens; the
// writer only converts and copies.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>

#include <memory>

#include "sound/sound.h"
#include "vx/text.h"

namespace zr {

namespace {

constexpr double kTailSeconds = 0.25;
// How long past the clip's own length the writer waits for the device to
// take and play the samples before it gives up on a stalled output.
constexpr double kStallSeconds = 10.0;
// How long the played time may stand still before the stream counts as lost.
constexpr auto kNoProgress = std::chrono::seconds(4);

std::optional<SampleFormat> from_qt(QAudioFormat::SampleFormat f) {
    switch (f) {
        case QAudioFormat::UInt8: return SampleFormat::U8;
        case QAudioFormat::Int16: return SampleFormat::I16;
        case QAudioFormat::Int32: return SampleFormat::I32;
        case QAudioFormat::Float: return SampleFormat::F32;
        default: return std::nullopt;
    }
}

std::string describe(QAudio::Error e) {
    switch (e) {
        case QAudio::FatalError: return "The requested device is no longer available. For example, it has been unplugged.";
        case QAudio::IOError: return "A backend-specific error has occurred: audio input/output error";
        case QAudio::OpenError: return "A backend-specific error has occurred: the stream could not be opened";
        default: return "A backend-specific error has occurred: unknown error";
    }
}

bool is_failure(QAudio::Error e) {
    // An underrun only means the writer was late (or done); it is no failure.
    return e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError;
}

class PushThread : public QThread {
public:
    PushThread(QAudioDevice device, QAudioFormat format, SampleFormat sf, std::shared_ptr<const std::vector<float>> samples,
               std::stop_token stop)
        : device_(std::move(device)), format_(format), sf_(sf), samples_(std::move(samples)), stop_(std::move(stop)) {}

    Outcome result;

protected:
    void run() override {
        const unsigned channels = static_cast<unsigned>(format_.channelCount());
        const double rate = format_.sampleRate();
        const std::size_t bpf = channels * sample_bytes(sf_);
        const std::size_t total = samples_->size();
        const auto clip_time = std::chrono::duration<double>(static_cast<double>(total) / rate + kTailSeconds);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  clip_time + std::chrono::duration<double>(kStallSeconds));

        QAudioSink sink(device_, format_);
        QIODevice* io = sink.start();
        if (!io || is_failure(sink.error())) {
            result = std::unexpected("cannot open the output device: " + describe(sink.error()));
            return;
        }
        std::atomic<std::size_t> cursor{0};
        std::vector<char> chunk;
        std::size_t chunk_off = 0;
        std::size_t frames_done = 0;
        qint64 last_played = -1;
        auto last_progress = std::chrono::steady_clock::now();
        auto failed = [&]() -> bool {
            if (stop_.stop_requested()) {
                result = std::unexpected(std::string("alert stopped: the program is closing"));
                return true;
            }
            if (is_failure(sink.error())) {
                result = std::unexpected("alert audio stream error: " + describe(sink.error()));
                return true;
            }
            // A stream whose played time stands still has lost its device
            // (the audio server went away, for one): Qt does not always say so.
            const auto now = std::chrono::steady_clock::now();
            const qint64 played = sink.processedUSecs();
            if (played != last_played) {
                last_played = played;
                last_progress = now;
            }
            if (now - last_progress > kNoProgress || now > deadline) {
                result = std::unexpected(std::string("alert audio stream error: the output device stopped playing"));
                return true;
            }
            return false;
        };
        while (frames_done < total || chunk_off < chunk.size()) {
            if (failed()) break;
            if (chunk_off == chunk.size()) {
                const auto free_frames = static_cast<std::size_t>(std::max<qint64>(sink.bytesFree(), 0)) / bpf;
                const std::size_t n = std::min(free_frames, total - frames_done);
                if (n == 0) {
                    QThread::msleep(5);
                    continue;
                }
                chunk.resize(n * bpf);
                chunk_off = 0;
                fill_frames(sf_, chunk.data(), n, channels, *samples_, cursor);
                frames_done += n;
            }
            const qint64 w = io->write(chunk.data() + chunk_off, static_cast<qint64>(chunk.size() - chunk_off));
            if (w > 0) chunk_off += static_cast<std::size_t>(w);
            if (chunk_off < chunk.size()) QThread::msleep(5);
        }
        if (result) {
            // The sink goes idle before the last samples have left it; wait
            // until the played time covers the whole clip.
            const auto want = static_cast<qint64>(static_cast<double>(total) * 1e6 / rate);
            while (sink.processedUSecs() < want && !failed()) QThread::msleep(5);
        }
        // A quarter second more before the stream is let go, so that nothing
        // still in the device's own buffer is cut off. Only the clip itself is
        // written: a stream that is fed silence it does not need can be kept
        // waiting by the server for a second or more before it takes more.
        if (result) QThread::msleep(static_cast<unsigned long>(kTailSeconds * 1000));
        sink.stop();
    }

private:
    QAudioDevice device_;
    QAudioFormat format_;
    SampleFormat sf_;
    std::shared_ptr<const std::vector<float>> samples_;
    std::stop_token stop_;
};

}  // namespace

Outcome play_samples(const std::optional<std::string>& device, MonoClip clip, double volume, std::stop_token stop) {
    QAudioDevice chosen;
    const std::string_view wanted = device ? vx::trim_ws(*device) : std::string_view{};
    if (!wanted.empty()) {
        const QString name = QString::fromUtf8(wanted.data(), static_cast<qsizetype>(wanted.size()));
        for (const QAudioDevice& d : QMediaDevices::audioOutputs()) {
            if (d.description() == name) {
                chosen = d;
                break;
            }
        }
        if (chosen.isNull()) return std::unexpected("output device '" + std::string(wanted) + "' not found");
    } else {
        chosen = QMediaDevices::defaultAudioOutput();
        if (chosen.isNull()) return std::unexpected(std::string("no audio output device"));
    }
    const QAudioFormat format = chosen.preferredFormat();
    const auto sf = from_qt(format.sampleFormat());
    if (!format.isValid() || !sf || format.channelCount() <= 0 || format.sampleRate() <= 0)
        return std::unexpected(std::string("output device: The requested stream type is not supported by the device."));

    const auto rate = static_cast<std::uint32_t>(format.sampleRate());
    auto prepared = std::make_shared<std::vector<float>>(clip.rate != rate ? resample_linear(clip.samples, clip.rate, rate)
                                                                           : std::move(clip.samples));
    const double gain = alert_gain(volume);
    for (float& s : *prepared) s = static_cast<float>(s * gain);

    if (!sample_format_playable(*sf))
        return std::unexpected("unsupported output sample format " + std::string(sample_format_name(*sf)));

    PushThread t(chosen, format, *sf, std::move(prepared), std::move(stop));
    t.start();
    t.wait();
    return t.result;
}

std::vector<std::string> list_output_device_names() {
    std::vector<std::string> names;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs()) names.push_back(d.description().toStdString());
    return names;
}

}  // namespace zr
