// The alert request reader, play_alert's paths that make no sound, speech
// through espeak-ng (rendered, not played) and the helper-process runner.
// Nothing here may open an audio device (see sound_pulse_test.cpp).
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>

#include "sys/child_run.h"
#include "sound/sound.h"
#include "test_support.h"

using namespace zr;
using namespace std::chrono_literals;

namespace {

// Every JSON text here must parse; a parse failure is flagged, so any error returned comes from
// read_alert_req.
std::expected<AlertReq, std::string> read(const char* json) {
    auto v = vx::parse_strict(json);
    EXPECT_TRUE(v) << json;
    return read_alert_req(*v);
}

// Asks the shell's `command -v`, whose exit status is 0 only when the program is found; the
// espeak-ng tests skip themselves otherwise.
bool on_path(const char* prog) {
    auto r = run_child({"sh", "-c", std::string("command -v ") + prog}, {}, 5s);
    return r && r->exit_code == 0;
}

}  // namespace

TEST(SoundAlertReq, ReadsObjectAndArray) {
    // Blanks around the device are kept, a null file reads as absent, an unknown key ("other") is
    // ignored, and volume may be fractional.
    auto r = read(R"j({"device":" Speakers ","sound":"chime","file":null,"speak":"New D X C C","volume":60.5,
                      "rate":-3,"voice":"English_(America)","other":[1,2]})j");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->device, " Speakers ");
    EXPECT_EQ(r->sound, "chime");
    EXPECT_EQ(r->file, std::nullopt);
    EXPECT_EQ(r->speak, "New D X C C");
    EXPECT_EQ(r->volume, 60.5);
    EXPECT_EQ(r->rate, -3);
    EXPECT_EQ(r->voice, "English_(America)");

    // Only sound and volume are required; an empty sound is accepted.
    auto minimal = read(R"({"sound":"","volume":60})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->volume, 60.0);
    EXPECT_FALSE(minimal->device || minimal->file || minimal->speak || minimal->rate || minimal->voice);

    // The array form takes seven values by position in the field order of the object case: index 1
    // is sound and index 4 is volume, here -5, which is not refused.
    auto arr = read(R"([null,"rise",null,null,-5,null,null])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->sound, "rise");
    EXPECT_EQ(arr->volume, -5.0);
    EXPECT_EQ(arr->rate, std::nullopt);
}

TEST(SoundAlertReq, Refusals) {
    // Messages are compared word for word; note that 2.0 is refused although whole, so rate must
    // be written as an integer, and 3000000000 and -2147483649 lie one step or more outside the
    // i32 range.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sound":"ding"})", "missing field `volume`"},
        {R"({"volume":50})", "missing field `sound`"},
        {R"({"sound":"ding","volume":"60"})", "invalid type: string \"60\", expected f64"},
        {R"({"sound":"ding","volume":50,"rate":2.5})", "invalid type: floating point `2.5`, expected i32"},
        {R"({"sound":"ding","volume":50,"rate":2.0})", "invalid type: floating point `2.0`, expected i32"},
        {R"({"sound":"ding","volume":50,"rate":3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"sound":"ding","volume":50,"rate":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"sound":null,"volume":50})", "invalid type: null, expected a string"},
        {R"({"sound":"ding","volume":50,"voice":7})", "invalid type: integer `7`, expected a string"},
        {R"({"sound":"ding","volume":50,"sound":"rise"})", "duplicate field `sound`"},
        {R"([null,"rise",null,null,50,null])", "invalid length 6, expected struct AlertReq with 7 elements"},
        {R"([null,"rise",null,null,50,null,null,null])", "invalid length 8, expected fewer elements in array"},
        {R"([null,5])", "invalid type: integer `5`, expected a string"},
        {R"("ding")", "invalid type: string \"ding\", expected struct AlertReq"},
        {"null", "invalid type: null, expected struct AlertReq"},
        {"true", "invalid type: boolean `true`, expected struct AlertReq"},
    };
    // An array shorter than seven and one longer get different messages, and any top-level value
    // that is neither object nor array is refused.
    for (const auto& [json, reason] : cases) {
        auto r = read(json);
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.error(), reason) << json;
    }
    // Range edges of rate.
    EXPECT_EQ(read(R"({"sound":"","volume":0,"rate":-2147483648})")->rate, INT32_MIN);
    // With the line above, the exact ends of i32, -2147483648 and 2147483647, are accepted as they
    // stand.
    EXPECT_EQ(read(R"({"sound":"","volume":0,"rate":2147483647})")->rate, INT32_MAX);
}

TEST(SoundPlayAlert, ArgumentErrors) {
    HeadlessApp app;
    // Each message names the argument at fault, `req` or `wait`, with the reason from the reader
    // appended.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "invalid args `req` for command `play_alert`: command play_alert missing required key req"},
        {R"({"req":{"sound":"none"},"wait":true})",
         "invalid args `req` for command `play_alert`: missing field `volume`"},
        // A fault in req is reported before wait is looked at.
        {R"({"req":[1],"wait":"yes"})", "invalid args `req` for command `play_alert`: invalid type: integer `1`, expected a string"},
        {R"({"req":{"sound":"none","volume":1},"wait":"yes"})",
         "invalid args `wait` for command `play_alert`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& [args, error] : cases) {
        auto c = test::call(app, "play_alert", args);
        // known and answered mean the command exists and replied; the reply itself is the error.
        ASSERT_TRUE(c.known && c.answered);
        ASSERT_FALSE(c.answer) << args;
        EXPECT_EQ(c.answer.error(), error);
    }
}

TEST(SoundPlayAlert, SilentAndFailingSoundSteps) {
    HeadlessApp app;
    // Nothing to play: null whether waiting or not.
    for (const char* args : {R"({"req":{"sound":"none","volume":80},"wait":true})",
                             R"({"req":{"sound":"","volume":80,"speak":" \t\n "},"wait":true})",
                             R"({"req":{"sound":"none","volume":80}})", R"({"req":{"sound":"none","volume":80},"wait":null})"}) {
        // With sound "none", or an empty sound and a speak text of blanks only, nothing plays and
        // the answer is JSON null, whatever wait holds.
        auto c = test::call(app, "play_alert", args);
        ASSERT_TRUE(c.answer) << args << ": " << c.answer.error();
        EXPECT_TRUE(c.answer->is_null());
    }
    // "file" without a usable path fails before anything is spoken.
    for (const char* file : {"null", R"("")", R"("  \t")"}) {
        // A null, empty or blank-only file is refused with one message, and the speak text is
        // never used.
        auto c = test::call(app, "play_alert",
                            std::string(R"({"req":{"sound":"file","file":)") + file +
                                R"(,"speak":"should not be heard","volume":80},"wait":true})");
        ASSERT_FALSE(c.answer) << file;
        EXPECT_EQ(c.answer.error(), "no sound file chosen");
    }
    // The path is used untrimmed: a leading blank is part of the name.
    test::ScopedXdg xdg;
    const auto good = xdg.root() / "x.wav";
    // The file holds only the four bytes "RIFF", too little to be a WAV file.
    std::ofstream(good) << "RIFF";
    auto c = test::call(app, "play_alert",
                        R"({"req":{"sound":"file","file":")" + std::string(" ") + good.string() + R"(","volume":80},"wait":true})");
    ASSERT_FALSE(c.answer);
    // The name with its leading blank is opened as given, so the open fails with the OS error text
    // after the untrimmed path.
    EXPECT_EQ(c.answer.error(), " " + good.string() + ": No such file or directory (os error 2)");
    // A file that is not a WAV file names itself.
    c = test::call(app, "play_alert", R"({"req":{"sound":"file","file":")" + good.string() + R"(","volume":80},"wait":true})");
    ASSERT_FALSE(c.answer);
    EXPECT_EQ(c.answer.error(), good.string() + ": not a WAV file");
}

TEST(SoundSpeech, RateToWordsPerMinute) {
    // The cases fit 175 words per minute at rate 0, rising 27.5 per step up to 450 at 10 and
    // falling 9.5 per step down to 80 at -10, with the fraction of the change dropped: 5 gives 175
    // + 137 = 312, -5 gives 175 - 47 = 128; rates beyond ±10 stay at the ends.
    const std::pair<std::optional<std::int32_t>, int> cases[] = {
        {std::nullopt, 175}, {0, 175}, {10, 450}, {25, 450}, {5, 312}, {-10, 80}, {-12, 80}, {-5, 128},
        {INT32_MIN, 80}, {INT32_MAX, 450},
    };
    for (const auto& [rate, wpm] : cases) EXPECT_EQ(speech_wpm(rate), wpm) << rate.value_or(-99);
}

TEST(SoundSpeech, VoiceTable) {
    // The table mixes CRLF and LF endings, a header row, a blank line, extra leading spaces, a row
    // too short to hold a name, and a last row with no line end.
    const std::string table =
        "Pty Language       Age/Gender VoiceName          File                 Other Languages\r\n"
        " 5  af              --/M      Afrikaans          gmw/af               \r\n"
        "\r\n"
        "   5  en-gb           --/M      English_(Great_Britain) gmw/en        (en 2)\r\n"
        " 5  broken\n"
        " 5  en-us           --/M      English_(America)  gmw/en-US";
    EXPECT_EQ(parse_voice_table(table),
              (std::vector<std::string>{"Afrikaans", "English_(Great_Britain)", "English_(America)"}));
    // The voice file is found by the exact voice name, case included; a language code such as
    // "en-gb" does not match.
    EXPECT_EQ(voice_file_for(table, "English_(America)"), "gmw/en-US");
    EXPECT_EQ(voice_file_for(table, "english_(america)"), std::nullopt);
    EXPECT_EQ(voice_file_for(table, "en-gb"), std::nullopt);
    EXPECT_TRUE(parse_voice_table("").empty());
}

TEST(SoundSpeech, EspeakRendersTextFromStandardInput) {
    if (!on_path("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    // Text that looks like options is spoken, never read as an option.
    auto dash = speak_to_clip("-w /tmp/zr-should-not-exist.wav --version", 0, std::nullopt);
    ASSERT_TRUE(dash) << dash.error();
    EXPECT_EQ(dash->rate, 22050u);
    EXPECT_GT(dash->samples.size(), 22050u);
    EXPECT_FALSE(std::filesystem::exists("/tmp/zr-should-not-exist.wav"));

    // Several lines are spoken whole; an unknown voice keeps the default one.
    auto one = speak_to_clip("alpha", 0, "No such voice");
    auto two = speak_to_clip("alpha\nbravo charlie", 0, "No such voice");
    ASSERT_TRUE(one && two);
    // 11025 samples is half a second at 22050, so the second line must add audible length rather
    // than be dropped.
    EXPECT_GT(two->samples.size(), one->samples.size() + 11025);

    // Faster speech is shorter.
    auto fast = speak_to_clip("alpha bravo charlie delta", 10, std::nullopt);
    auto slow = speak_to_clip("alpha bravo charlie delta", -10, std::nullopt);
    ASSERT_TRUE(fast && slow);
    // Rate 10 and -10 give 450 and 80 words per minute, so the fast clip must be under half the
    // slow one.
    EXPECT_LT(fast->samples.size() * 2, slow->samples.size());
}

TEST(SoundSpeech, SynthesiserFailures) {
    // Stand-in programs on a private PATH give each failure of the
    // synthesiser; the real one is tested above.
    test::ScopedXdg xdg;
    const auto bin = xdg.root() / "bin";
    std::filesystem::create_directories(bin);
    // PATH is saved here and set back at the end so later tests find the real programs.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    struct Case {
        const char* script;  // body of the stand-in "espeak-ng", or null for none
        const char* error;
    };
    // No program gives a start error; stderr is trimmed with bad bytes replaced; a failing exit
    // with empty stderr leaves the message bare; a clean exit with no output is not a WAV file.
    const Case cases[] = {
        {nullptr, "could not start espeak-ng: No such file or directory (os error 2)"},
        {"echo '  voice not found \xff ' >&2; exit 1", "speech failed: voice not found \xef\xbf\xbd"},
        {"exit 2", "speech failed: "},
        {"exit 0", "espeak-ng output: not a WAV file"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(bin / "espeak-ng");
        if (c.script) {
            std::ofstream(bin / "espeak-ng") << "#!/bin/sh\n" << c.script << "\n";
            // owner_all gives the owner read, write and execute, so the script can be run.
            std::filesystem::permissions(bin / "espeak-ng", std::filesystem::perms::owner_all);
        }
        auto r = speak_to_clip("CQ DX", 0, std::nullopt);
        ASSERT_FALSE(r) << (c.script ? c.script : "none");
        EXPECT_EQ(r.error(), c.error);
        // The voice list never fails: it is empty instead.
        EXPECT_TRUE(list_voice_names().empty());
    }
    ::setenv("PATH", old_path.c_str(), 1);
}

TEST(SoundSpeech, ListVoicesCommand) {
    if (!on_path("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    HeadlessApp app;
    // Goes through the app's command table, so the names are what the page receives.
    auto c = test::call(app, "list_voices");
    ASSERT_TRUE(c.answer) << c.answer.error();
    ASSERT_TRUE(c.answer->is_array());
    ASSERT_FALSE(c.answer->empty());
    std::vector<std::string> names;
    for (const auto& n : *c.answer) names.push_back(n.get<std::string>());
    EXPECT_NE(std::find(names.begin(), names.end(), "English_(Great_Britain)"), names.end());
    // Names use underscores for spaces, as in the table above, so none may hold a blank.
    for (const auto& n : names) EXPECT_TRUE(!n.empty() && n.find(' ') == std::string::npos) << n;
}

TEST(SoundChildProcess, InputOutputErrorsAndTimeOut) {
    // More input than a pipe holds, echoed back: reading and writing interleave.
    std::string big(1 << 20, 'x');
    // 1 MiB is more than a pipe buffer holds, so the runner must read output while still writing
    // input or both sides would block.
    auto cat = run_child({"cat"}, big, 10s);
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_EQ(cat->exit_code, 0);
    EXPECT_EQ(cat->out.size(), big.size());

    // A child that ignores its input does not take this process down.
    auto quick = run_child({"sh", "-c", "echo oops >&2; exit 3"}, big, 10s);
    // Standard error is captured apart from standard output.
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->exit_code, 3);
    EXPECT_EQ(quick->err, "oops\n");

    auto missing = run_child({"zr-no-such-program"}, {}, 1s);
    ASSERT_FALSE(missing);
    // A program that cannot be found gives the OS error text, not an exit code.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A hung helper is killed at its time-out; so is one that closes its
    // outputs but keeps running.
    for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
        // The second script closes its outputs, so the end of output cannot be taken as the end of
        // the child; both must end by the time-out, with exit_code -1.
        auto hung = run_child({"sh", "-c", script}, {}, 300ms);
        ASSERT_TRUE(hung) << script;
        EXPECT_TRUE(hung->timed_out) << script;
        EXPECT_EQ(hung->exit_code, -1) << script;
    }

    // Output beyond the cap is dropped and flagged.
    auto capped = run_child({"cat"}, big, 10s, 1000);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->out.size(), 1000u);
    EXPECT_TRUE(capped->truncated);
}
