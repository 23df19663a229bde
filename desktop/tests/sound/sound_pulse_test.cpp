// The real audio path against a private PulseAudio server with two null
// sinks: what an alert sends to a sink is captured from the sink's monitor
// and measured with sox. Every test here starts with the audio server, so
// none of the other test files may touch Qt Multimedia before it (the Qt
// audio engine connects once, on first use, and never again).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sys/child_run.h"
#include "sound/sound.h"
#include "sound/wav_bytes.h"
#include "test_support.h"

extern char** environ;

using namespace zr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool on_path(const char* prog) {
    auto r = run_child({"sh", "-c", std::string("command -v ") + prog}, {}, 5s);
    return r && r->exit_code == 0;
}

// Starts a program with an argument list, standard output into `out_file`
// (or /dev/null) and standard error to /dev/null; answers its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Ends a child we started, by its pid, and waits for it.
void end_child(pid_t pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string sinks_listing() {
    auto r = run_child({"pactl", "list", "short", "sinks"}, {}, 5s);
    return r && r->exit_code == 0 ? r->out : std::string();
}

bool sink_running(const std::string& sink) {
    std::string all = sinks_listing();
    std::size_t at = all.find("\t" + sink + "\t");
    if (at == std::string::npos) return false;
    std::size_t eol = all.find('\n', at);
    return all.substr(at, eol - at).find("RUNNING") != std::string::npos;
}

struct Measure {
    double length = 0;  // seconds of sound between the first and last non-silent sample
    double peak = 0;    // largest absolute sample
};

// Length and level of a raw capture (float32, mono, 48 kHz) measured by sox,
// with silence below -45 dB trimmed at both ends.
Measure measure(const fs::path& raw) {
    auto r = run_child({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1", raw.string(),
                        "-n", "silence", "1", "0.002", "-45d", "reverse", "silence", "1", "0.002", "-45d", "reverse",
                        "stat"},
                       {}, 30s);
    Measure m;
    if (!r) return m;
    auto field = [&](const std::string& name) {
        std::size_t at = r->err.find(name);
        if (at == std::string::npos) return 0.0;
        at = r->err.find(':', at) + 1;
        return std::atof(r->err.c_str() + at);
    };
    m.length = field("Length (seconds)");
    m.peak = std::max(field("Maximum amplitude"), -field("Minimum amplitude"));
    return m;
}

// Whether a stream of this process plays on a sink of the server.
bool own_stream_playing() {
    auto r = run_child({"pactl", "list", "sink-inputs"}, {}, 5s);
    return r && r->out.find("application.process.id = \"" + std::to_string(::getpid()) + "\"") != std::string::npos;
}

// Records what reaches a sink for the life of the object. The sink is kept
// busy with silence first so that its monitor delivers promptly.
class Capture {
public:
    Capture(const fs::path& dir, const std::string& sink) : file_(dir / (sink + ".raw")) {
        filler_ = spawn({"pacat", "-d", sink, "--raw", "--latency-msec=20", "/dev/zero"});
        EXPECT_TRUE(test::eventually([&] { return sink_running(sink); })) << sink << " never started playing";
        fs::remove(file_);  // an earlier capture's file would count as recorded
        recorder_ = spawn({"parec", "-d", sink + ".monitor", "--raw", "--format=float32le", "--channels=1",
                           "--rate=48000", "--latency-msec=20"},
                          file_.string());
        // Recording steadily before the alert starts.
        EXPECT_TRUE(recorded_more(kSettle)) << "nothing was recorded from " << sink;
    }
    ~Capture() { stop(); }
    // Stops once what followed the alert has been recorded too.
    Measure finish() {
        EXPECT_TRUE(recorded_more(kSettle));
        stop();
        return measure(file_);
    }

private:
    static constexpr double kSettle = 0.3;  // seconds

    std::uintmax_t recorded() const {
        std::error_code ec;
        auto n = fs::file_size(file_, ec);
        return ec ? 0 : n;
    }
    // Waits until `seconds` more of sound (float32 at 48 kHz) are in the file.
    bool recorded_more(double seconds) const {
        const auto want = recorded() + static_cast<std::uintmax_t>(seconds * 48000 * 4);
        return test::eventually([&] { return recorded() >= want; });
    }

    void stop() {
        end_child(recorder_, SIGINT);
        end_child(filler_);
        recorder_ = filler_ = -1;
    }
    fs::path file_;
    pid_t filler_ = -1, recorder_ = -1;
};

float peak_of(const MonoClip& c) {
    float p = 0;
    for (float s : c.samples) p = std::max(p, std::fabs(s));
    return p;
}

}  // namespace

// The server lives until all tests of the process have run. The process then
// ends without tearing Qt's audio engine down, and the server is ended by its
// pid just before: a teardown after the server had gone would make the
// engine's callback thread run into the engine while exit destroys it.
struct PulseServer {
    fs::path dir;
    pid_t pid = -1;
};

class SoundPulse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static PulseServer server;
        server_ = &server;
        if (server.pid != -1 || !on_path("pulseaudio")) return;
        char tmpl[] = "/tmp/zr-pulse-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        server.dir = tmpl;  // mkdtemp makes it 0700, as the server wants
        test::end_without_teardown() = [] {
            end_child(server.pid);
            fs::remove_all(server.dir);
        };
        dir_ = server.dir;
        ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
        ::unsetenv("PULSE_SERVER");
        server.pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                            "-L", "module-native-protocol-unix",
                            "-L", "module-null-sink sink_name=zr_one sink_properties=device.description=ZrOne",
                            "-L", "module-null-sink sink_name=zr_two sink_properties=device.description=ZrTwo"});
        test::eventually([] { return sinks_listing().find("zr_two") != std::string::npos; });
        run_child({"pactl", "set-default-sink", "zr_one"}, {}, 5s);
    }
    void SetUp() override {
        if (!on_path("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed: the real audio tests are skipped";
        ASSERT_NE(server_->pid, -1) << "could not start pulseaudio";
        ASSERT_NE(sinks_listing().find("zr_two"), std::string::npos) << "the pulseaudio null sinks did not appear";
    }
    static inline fs::path dir_;
    static inline PulseServer* server_ = nullptr;
    HeadlessApp app_;
};

TEST_F(SoundPulse, ToneGoesToTheNamedDeviceOnly) {
    Capture one(dir_, "zr_one"), two(dir_, "zr_two");
    // Blanks around the name are trimmed; the default tone lasts 0.45 s.
    auto r = test::call(app_, "play_alert", R"({"req":{"device":"  ZrTwo ","sound":"ding","volume":100},"wait":true})");
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_TRUE(r.answer->is_null());
    Measure m2 = two.finish(), m1 = one.finish();
    const float expect_peak = peak_of(synth_tone(tone_notes("ding")));
    EXPECT_NEAR(m2.length, 0.45, 0.04);
    EXPECT_NEAR(m2.peak, expect_peak, expect_peak * 0.08);
    EXPECT_LT(m1.peak, 0.001) << "the other sink heard the alert";
}

TEST_F(SoundPulse, DefaultDeviceAtHalfVolume) {
    Capture one(dir_, "zr_one");
    auto r = test::call(app_, "play_alert", R"({"req":{"device":"   ","sound":"chime","volume":50},"wait":true})");
    ASSERT_TRUE(r.answer) << r.answer.error();
    Measure m = one.finish();
    const double expect_peak = peak_of(synth_tone(tone_notes("chime"))) * alert_gain(50);
    EXPECT_NEAR(m.length, 0.58, 0.04);
    EXPECT_NEAR(m.peak, expect_peak, expect_peak * 0.08);
}

TEST_F(SoundPulse, WavFilePlaysAtItsOwnRate) {
    // 0.3 s of 440 Hz at half scale, 16-bit mono at 8 kHz: the output resamples.
    const fs::path wav = dir_ / "a.wav";
    {
        const std::uint32_t rate = 8000, n = 2400;
        std::vector<std::int16_t> tone(n);
        for (std::uint32_t i = 0; i < n; ++i) tone[i] = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440 * i / rate)));
        std::ofstream(wav, std::ios::binary) << test::Wav().fmt(1, 1, rate, 16).chunk("data", test::le16s(tone)).b;
    }
    Capture two(dir_, "zr_two");
    auto r = test::call(app_, "play_alert",
                        R"({"req":{"device":"ZrTwo","sound":"file","file":")" + wav.string() + R"(","volume":100},"wait":true})");
    ASSERT_TRUE(r.answer) << r.answer.error();
    Measure m = two.finish();
    EXPECT_NEAR(m.length, 0.3, 0.04);
    // The server's resampler may ring a little past the source's peak (one
    // run in many measured 0.555); a wrong volume or scale is far outside this.
    EXPECT_NEAR(m.peak, 0.5, 0.07);
}

TEST_F(SoundPulse, SpeechIsHeardAfterTheSound) {
    if (!on_path("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    Capture two(dir_, "zr_two");
    auto r = test::call(app_, "play_alert",
                        R"j({"req":{"device":"ZrTwo","sound":"none","speak":"  D L 1 A B C  ","volume":100,"voice":"English_(Great_Britain)"},"wait":true})j");
    ASSERT_TRUE(r.answer) << r.answer.error();
    Measure m = two.finish();
    EXPECT_GT(m.length, 0.8);
    EXPECT_GT(m.peak, 0.1);
}

TEST_F(SoundPulse, UnknownDeviceNames) {
    // Names are whole and case-sensitive.
    for (const char* dev : {"zrtwo", "ZrTw", "Zr Two"}) {
        auto r = test::call(app_, "play_alert",
                            std::string(R"({"req":{"device":")") + dev + R"(","sound":"blip","volume":50},"wait":true})");
        ASSERT_FALSE(r.answer) << dev;
        EXPECT_EQ(r.answer.error(), std::string("output device '") + dev + "' not found");
    }
    // Without waiting the page hears nothing; the failure goes to standard error.
    testing::internal::CaptureStderr();
    auto r = test::call(app_, "play_alert", R"({"req":{"device":" Nowhere ","sound":"blip","volume":50}})");
    app_.threads().join();  // the alert's own thread has ended
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_TRUE(r.answer->is_null());
    EXPECT_NE(err.find("alert: output device 'Nowhere' not found\n"), std::string::npos) << err;
}

TEST_F(SoundPulse, OverlappingAlertsPlayTogether) {
    Capture two(dir_, "zr_two");
    // Two 0.07 s blips sent without waiting: played one after the other they
    // would span at least 0.39 s (each holds its stream 0.25 s past its end).
    for (int i = 0; i < 2; ++i) {
        auto r = test::call(app_, "play_alert", R"({"req":{"device":"ZrTwo","sound":"blip","volume":100}})");
        ASSERT_TRUE(r.answer) << r.answer.error();
    }
    app_.threads().join();  // both alerts have been played
    Measure m = two.finish();
    EXPECT_GT(m.length, 0.05);
    EXPECT_LT(m.length, 0.3);
}

// Last in this file: it takes the audio server away (when the whole file
// runs in one process, later tests of this suite would find no server). A page that waits for
// its alert hears that the stream failed instead of a success.
TEST_F(SoundPulse, LostServerIsAnErrorWhenWaiting) {
    const fs::path wav = dir_ / "long.wav";
    // Four seconds of silence, 16-bit mono at 8 kHz.
    std::ofstream(wav, std::ios::binary) << test::Wav().fmt(1, 1, 8000, 16).chunk("data", std::string(8000 * 4 * 2, '\0')).b;
    // The server goes away while the alert's stream plays.
    std::thread killer([] {
        EXPECT_TRUE(test::eventually(own_stream_playing)) << "the alert never started";
        end_child(server_->pid, SIGKILL);
        server_->pid = -1;
    });
    auto r = test::call(app_, "play_alert",
                        R"({"req":{"device":"ZrTwo","sound":"file","file":")" + wav.string() + R"(","volume":100},"wait":true})");
    killer.join();
    ASSERT_FALSE(r.answer) << "a lost stream was answered as success";
    EXPECT_EQ(r.answer.error().rfind("alert audio stream error: ", 0), 0u) << r.answer.error();
}
