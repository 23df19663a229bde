// The radio-control spine with a scripted back end: commands without a radio,
// argument refusals, polling and its publishing rules, and the ordering of
// connects, disconnects, commands and polls.
#include <barrier>
#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>

#include "app/quit.h"
#include "cat/cat_test_support.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;

namespace {

// Counts FakeRig objects alive, so tests can tell whether the spine destroyed a back end on
// disconnect, a failed connect or a lost link.
std::atomic<int> g_fakes_alive{0};

// Shared by a test and its FakeRig; every member is guarded by mu, and cv wakes both reads waiting
// on the gate and a test waiting in wait_in_read.
struct FakeState {
    std::mutex mu;
    std::condition_variable cv;
    // status() returns the front entry and pops only while more than one is left, so the last
    // entry repeats for every later read.
    std::deque<std::expected<RigStatus, std::string>> script{RigStatus{true, true, false, 7074000, "USB", "fake", ""}};
    bool gate_open = true;
    // Counted against status_calls including the current call: with free_reads = 1 the first read
    // passes a closed gate and the second waits.
    int free_reads = 0;  // reads up to this count pass a closed gate
    bool in_read = false;
    int status_calls = 0;
    std::optional<std::string> lost;  // what link_lost() says
    bool late = false;                // what link_late() says
    std::vector<std::string> log;

    void set_gate(bool open) {
        std::lock_guard lk(mu);
        gate_open = open;
        cv.notify_all();
    }
    // Returns once some read has set in_read; after set_gate(false) this lets a test know a poll
    // is holding the back end.
    void wait_in_read() {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return in_read; });
    }
    int calls() {
        std::lock_guard lk(mu);
        return status_calls;
    }
    std::vector<std::string> entries() {
        std::lock_guard lk(mu);
        return log;
    }
};

class FakeRig : public Rig {
public:
    explicit FakeRig(std::shared_ptr<FakeState> s) : s_(std::move(s)) { ++g_fakes_alive; }
    ~FakeRig() override { --g_fakes_alive; }

    // in_read is set and waiters are notified before the gate wait, so wait_in_read sees a read
    // that is still blocked. The scripted result is copied under the lock before the read returns.
    std::expected<RigStatus, std::string> status() override {
        std::unique_lock lk(s_->mu);
        ++s_->status_calls;
        s_->log.push_back("status");
        s_->in_read = true;
        s_->cv.notify_all();
        s_->cv.wait(lk, [&] { return s_->gate_open || s_->status_calls <= s_->free_reads; });
        s_->in_read = false;
        auto r = s_->script.front();
        if (s_->script.size() > 1) s_->script.pop_front();
        return r;
    }
    // Each setter only records its call in the log and succeeds, so the log gives the order in
    // which reads and commands reached the back end.
    std::expected<void, std::string> set_freq(std::uint64_t hz) override { return note("F " + std::to_string(hz)); }
    std::expected<void, std::string> set_data_mode() override { return note("data"); }
    std::expected<void, std::string> set_mode(const std::string& m) override { return note("M " + m); }
    std::expected<void, std::string> set_ptt(bool on) override { return note(on ? "T 1" : "T 0"); }
    std::optional<std::string> link_lost() const override {
        std::lock_guard lk(s_->mu);
        return s_->lost;
    }
    bool link_late() const override {
        std::lock_guard lk(s_->mu);
        return s_->late;
    }

private:
    std::expected<void, std::string> note(std::string what) {
        std::lock_guard lk(s_->mu);
        s_->log.push_back(std::move(what));
        return {};
    }
    std::shared_ptr<FakeState> s_;
};

// The fresh state's script holds one good status, so the connect's first read succeeds and the log
// starts with one status entry; an interval of 10 s keeps the poller from adding reads during a
// test.
std::shared_ptr<FakeState> install_fake(RecordingApp& app, std::chrono::milliseconds every = 20ms) {
    auto st = std::make_shared<FakeState>();
    auto first = app.cat().install(app, std::make_unique<FakeRig>(st), every);
    EXPECT_TRUE(first);
    return st;
}

// Compared by dumped text, so member order and number formatting count.
bool is_default(const Json& j) { return j.dump() == default_status_text(); }

}  // namespace

// With no back end installed, both commands fail with the settings hint and publish nothing.
// cat_status still answers with the default, and a disconnect publishes exactly one default
// status.
TEST(CatCommands, WithoutARadio) {
    RecordingApp app;
    for (auto [name, args] : {std::pair{"cat_set_freq", R"({"hz":14074000})"}, {"cat_set_mode", R"({"mode":"USB"})"}}) {
        auto r = run_cat(app, name, args);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "the rig is not connected (Settings > Radio & PTT)");
    }
    EXPECT_EQ(app.cat().set_ptt(false).error(), kRigNotConnected);
    EXPECT_EQ(app.count(), 0u);

    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    auto d = run_cat(app, "cat_disconnect");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_null());
    auto sent = app.statuses();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_default(sent[0]));
}

TEST(CatCommands, ArgumentsAreRefusedBeforeTheRadioIsAsked) {
    RecordingApp app;
    auto st = install_fake(app, 10s);
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"cat_set_freq", R"({"hz":1.5})",
         "invalid args `hz` for command `cat_set_freq`: invalid type: floating point `1.5`, expected u64"},
        {"cat_set_freq", R"({"hz":-1})",
         "invalid args `hz` for command `cat_set_freq`: invalid value: integer `-1`, expected u64"},
        {"cat_set_freq", R"({})",
         "invalid args `hz` for command `cat_set_freq`: command cat_set_freq missing required key hz"},
        {"cat_set_mode", R"({"mode":5})",
         "invalid args `mode` for command `cat_set_mode`: invalid type: integer `5`, expected a string"},
        {"cat_connect", R"({})",
         "invalid args `cfg` for command `cat_connect`: command cat_connect missing required key cfg"},
        {"cat_connect", R"({"cfg":{"rigctld_port":4532}})",
         "invalid args `cfg` for command `cat_connect`: missing field `kind`"},
        {"cat_connect", R"({"cfg":null})",
         "invalid args `cfg` for command `cat_connect`: invalid type: null, expected struct CatConfig"},
    };
    // Drops the statuses published by the install, so the count below covers only the refused
    // commands.
    app.clear();
    for (const auto& c : cases) {
        auto r = run_cat(app, c.name, c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.error);
    }
    // Nothing reached the radio, the connection stayed and nothing was sent.
    EXPECT_EQ(st->entries(), std::vector<std::string>{"status"});
    EXPECT_EQ(app.count(), 0u);
    // One fake alive means the refusals left the connection in place.
    EXPECT_EQ(g_fakes_alive.load(), 1);

    // The mode goes to the back end exactly as given.
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":" usb "})"));
    // 18446744073709551615 is the u64 maximum, accepted and passed on unchanged.
    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":18446744073709551615})"));
    EXPECT_EQ(st->entries(), (std::vector<std::string>{"status", "M  usb ", "F 18446744073709551615"}));
}

// A capitalised kind, none and the empty text are all unknown. The previous back end is destroyed
// and one default status is published before the error is returned.
TEST(CatCommands, ConnectWithAnUnknownKindDisconnectsFirst) {
    ScopedXdg xdg;
    for (const char* kind : {"Rigctld", "none", ""}) {
        RecordingApp app;
        install_fake(app, 10s);
        app.clear();
        auto r = run_cat(app, "cat_connect", Json{{"cfg", {{"kind", kind}}}}.dump());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("unknown CAT type '") + kind + "'");
        auto sent = app.statuses();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(is_default(sent[0]));
        EXPECT_EQ(g_fakes_alive.load(), 0);
        EXPECT_EQ(app.cat().set_freq(1).error(), kRigNotConnected);
    }
}

// A file where the data folder should be makes the connect fail, and the fake stays installed:
// nothing is published and set_freq still succeeds.
TEST(CatCommands, ConnectWithoutADataFolderLeavesTheRadioAlone) {
    ScopedXdg xdg;
    std::filesystem::create_directories(xdg.root() / "data");
    std::ofstream(xdg.data()) << "in the way";
    RecordingApp app;
    auto st = install_fake(app, 10s);
    app.clear();
    auto r = run_cat(app, "cat_connect", R"({"cfg":{"kind":"rigctld"}})");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(app.count(), 0u);
    EXPECT_TRUE(app.cat().set_freq(3500000));
}

// Seconds become whole milliseconds clamped to 150..30000: 1.0005 truncates to 1000, 0.15 gives
// 150, and 0, negatives and NaN fall to 150, while 45 caps at 30000.
TEST(CatPoll, IntervalIsLimitedAndTruncated) {
    const std::pair<double, int> cases[] = {{0, 150},     {-3, 150},     {0.15, 150}, {0.3, 300},
                                            {2, 2000},    {1.0005, 1000}, {30, 30000}, {45, 30000},
                                            {100, 30000}, {std::nan(""), 150}};
    for (auto [s, ms] : cases) EXPECT_EQ(poll_interval(s).count(), ms) << s;
}

TEST(CatPoll, FailedReadsArePublishedAndPollingGoesOn) {
    RecordingApp app;
    auto st = std::make_shared<FakeState>();
    RigStatus good{true, true, true, 14074000, "PKTUSB", "fake", ""};
    // Reads: the connect's fails with asleep, then good, then radio gone, then good repeated.
    st->script = {std::unexpected(std::string("asleep")), good, std::unexpected(std::string("radio gone")), good};
    // The poller's next read waits until the connect's answer has been looked at.
    st->free_reads = 1;
    // The closed gate holds the poller's second read until the test has checked the connect's
    // answer below.
    st->gate_open = false;

    // The first read failed: the connect still succeeds with the default status.
    auto first = app.cat().install(app, std::make_unique<FakeRig>(st), 20ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, RigStatus{});
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    st->set_gate(true);

    auto online = [](const Json& j) { return j["online"] == true; };
    ASSERT_TRUE(app.wait_status(online));
    auto err = app.wait_status([](const Json& j) { return j["detail"] == "radio gone"; });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->dump(),
              R"({"connected":true,"online":false,"freq_hz":0,"mode":"","tx":false,"name":"","detail":"radio gone"})");
    // Waiting from this index skips the online status seen before the failure, so only the
    // recovery after radio gone matches.
    std::size_t after = app.statuses().size();
    auto back = app.wait_status(online, after);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dump(),
              R"({"connected":true,"online":true,"freq_hz":14074000,"mode":"PKTUSB","tx":true,"name":"fake","detail":""})");
    EXPECT_EQ(app.cat().status().freq_hz, 14074000u);
}

// The reads of a after the connect repeat its answer and send nothing; only the change to b and
// the change back to a are published after the connect's default.
TEST(CatPoll, AStatusIsSentOnlyWhenItChanges) {
    RecordingApp app;
    auto st = std::make_shared<FakeState>();
    RigStatus a{true, true, false, 7074000, "USB", "fake", ""};
    RigStatus b{true, true, false, 14074000, "USB", "fake", ""};
    // The first read is the connect's answer; the last one repeats for good.
    st->script = {a, a, a, b, b, b, a};
    ASSERT_TRUE(app.cat().install(app, std::make_unique<FakeRig>(st), 5ms));
    {
        std::unique_lock lk(st->mu);
        // Twelve reads pass the seven scripted entries, so the final a has been read and repeated
        // several times.
        ASSERT_TRUE(st->cv.wait_for(lk, 10s, [&] { return st->status_calls >= 12; }));
    }
    std::vector<std::string> sent;
    for (const auto& j : app.statuses()) sent.push_back(j.dump());
    // The default one comes from the connect, which ends whatever was connected before.
    EXPECT_EQ(sent, (std::vector<std::string>{default_status_text(), rig_status_json(b).dump(), rig_status_json(a).dump()}));
}

// A read blocked at the closed gate holds the back end. A set_freq issued meanwhile must not reach
// the fake until that read ends, and in the log it follows a status entry.
TEST(CatPoll, ACommandWaitsForTheReadInProgress) {
    RecordingApp app;
    auto st = install_fake(app, 10ms);
    st->set_gate(false);
    st->wait_in_read();
    std::atomic<pid_t> cmd_tid{0};
    std::thread cmd([&] {
        cmd_tid = kernel_thread_id();
        EXPECT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7000000})"));
    });
    // The command has reached the radio's lock and waits there.
    ASSERT_TRUE(eventually([&] { return cmd_tid.load() != 0; }));
    // The command is checked only once its thread is blocked, so the missing F entry shows it is
    // waiting rather than not yet started.
    EXPECT_TRUE(wait_until_blocked(cmd_tid));
    auto before = st->entries();
    EXPECT_EQ(std::count(before.begin(), before.end(), "F 7000000"), 0);
    st->set_gate(true);
    cmd.join();
    auto after = st->entries();
    auto f = std::find(after.begin(), after.end(), "F 7000000");
    ASSERT_NE(f, after.end());
    EXPECT_EQ(*(f - 1), "status");
}

TEST(CatPoll, AReadEndingAfterADisconnectDoesNotCoverTheDefault) {
    RecordingApp app;
    // A poll's event is slow to leave, so a disconnect that did not wait
    // for the poll would send its default status first.
    app.before_record = [](const Json& j) {
        // Only statuses with connected true are delayed, so the disconnect's default status is not
        // slowed.
        if (j["connected"] == true) std::this_thread::sleep_for(100ms);
    };
    auto st = install_fake(app, 10ms);
    st->set_gate(false);
    st->wait_in_read();
    std::atomic<pid_t> off_tid{0};
    std::thread off([&] {
        off_tid = kernel_thread_id();
        EXPECT_TRUE(run_cat(app, "cat_disconnect"));
    });
    ASSERT_TRUE(eventually([&] { return off_tid.load() != 0; }));
    EXPECT_TRUE(wait_until_blocked(off_tid));
    st->set_gate(true);  // the read ends while the disconnect waits for it
    off.join();
    // The disconnect joined the poll thread before it sent its default
    // status: that is the last word.
    ASSERT_TRUE(is_default(app.statuses().back()));
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}

// Eight installs start together through the barrier. Afterwards only one fake survives, and only
// one state keeps being read, so no second poll thread is left running.
TEST(CatConnect, OverlappingConnectsLeaveOneBackEndPolling) {
    RecordingApp app;
    constexpr int kN = 8;
    std::vector<std::shared_ptr<FakeState>> states;
    for (int i = 0; i < kN; ++i) states.push_back(std::make_shared<FakeState>());
    std::barrier start(kN);
    std::vector<std::thread> ts;
    for (int i = 0; i < kN; ++i)
        ts.emplace_back([&, i] {
            start.arrive_and_wait();
            EXPECT_TRUE(app.cat().install(app, std::make_unique<FakeRig>(states[i]), 5ms));
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(g_fakes_alive.load(), 1);

    // Wait until the installed one has been polled twice more: by then a
    // second poll thread, had one survived, would have had its turns too.
    std::vector<int> before;
    for (auto& s : states) before.push_back(s->calls());
    auto polled = [&] {
        int n = 0;
        // A bool adds 1 when that state got at least two reads beyond its snapshot.
        for (int i = 0; i < kN; ++i) n += states[i]->calls() > before[i] + 1;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return polled() >= 1; }));
    EXPECT_EQ(polled(), 1);

    app.cat().disconnect(app);
    EXPECT_EQ(g_fakes_alive.load(), 0);
    EXPECT_TRUE(is_default(app.statuses().back()));
}

// release_ptt_for_quit sends T 0 to the installed back end, right after the connect's read.
TEST(CatQuit, ReleasesTheTransmitter) {
    RecordingApp app;
    auto st = install_fake(app, 10s);
    release_ptt_for_quit(app);
    EXPECT_EQ(st->entries(), (std::vector<std::string>{"status", "T 0"}));
}

// The table fits a pause of 1 s doubled per failed attempt and capped at 5 s: 0 gives 1000, 2
// gives 4000 and 3 would be 8000 but gives 5000; -1 gives 1000. With late set, the poll interval
// is used, still capped at 5000.
TEST(CatReconnect, PauseTextAndReason) {
    // {failed attempts, late, poll interval ms, pause ms}
    const std::tuple<int, bool, int, int> pauses[] = {
        {0, false, 300, 1000},   {1, false, 300, 2000},    {2, false, 300, 4000},
        {3, false, 300, 5000},   {4, false, 300, 5000},    {40, false, 300, 5000},
        {-1, false, 300, 1000},  {1000, false, 300, 5000},
        // A peer that took the connection but answered too late is tried
        // again at the poll interval, however often it failed, within the cap.
        {0, true, 300, 300},     {6, true, 150, 150},      {6, true, 30000, 5000},
    };
    for (auto [n, late, every, ms] : pauses)
        EXPECT_EQ(reconnect_pause(n, late, std::chrono::milliseconds(every)).count(), ms) << n << " " << late << " " << every;

    // Each Reopen holds the label used in messages, the address, and a function that opens a new
    // back end.
    Reopen rigctld{"rigctld at 127.0.0.1:4532", "127.0.0.1:4532", {}};
    Reopen flrig{"flrig at localhost:12345", "localhost:12345", {}};
    // In these cases the prefix naming the peer is dropped because the label already names it, an
    // OS error number is dropped, and an OS message begins in lower case. Text from the peer
    // itself, such as FLRig said no or the RPRT code, is kept. The serial address keeps its
    // leading space, so its prefix has two spaces.
    const std::tuple<Reopen, std::string, std::string> texts[] = {
        {rigctld, "cannot reach rigctld at 127.0.0.1:4532: Connection refused (os error 111)",
         "lost rigctld at 127.0.0.1:4532: connection refused; trying again"},
        {rigctld, "Connection timed out (os error 110)",
         "lost rigctld at 127.0.0.1:4532: connection timed out; trying again"},
        {rigctld, "the server closed the connection",
         "lost rigctld at 127.0.0.1:4532: the server closed the connection; trying again"},
        {rigctld, "rigctld could not read the frequency (RPRT -11)",
         "lost rigctld at 127.0.0.1:4532: rigctld could not read the frequency (RPRT -11); trying again"},
        {flrig, "cannot use FLRig at localhost:12345: FLRig said no",
         "lost flrig at localhost:12345: FLRig said no; trying again"},
        {Reopen{"the serial port /dev/ttyUSB0", " /dev/ttyUSB0", {}}, "cannot open  /dev/ttyUSB0: No such file or directory",
         "lost the serial port /dev/ttyUSB0: no such file or directory; trying again"},
    };
    for (const auto& [r, why, want] : texts) EXPECT_EQ(lost_link_text(r, why), want);
}

TEST(CatReconnect, ABrokenLinkIsOpenedAgainAfterAPause) {
    RecordingApp app;
    auto st = std::make_shared<FakeState>();
    RigStatus good{true, true, false, 7074000, "USB", "fake", ""};
    // The connect and one poll read good, and the next read fails; with lost set, that failure
    // counts as a lost link.
    st->script = {good, good, std::unexpected(std::string("fake: gone"))};
    st->lost = "the server closed the connection";
    auto again = std::make_shared<FakeState>();
    again->script = {RigStatus{true, true, false, 14074000, "CW", "fake", ""}};
    std::atomic<int> attempts{0};
    // The first attempt is refused and the second returns a new fake whose only status is 14074000
    // CW.
    Reopen reopen{"fake at 127.0.0.1:9", "127.0.0.1:9", [&](std::shared_ptr<StopFlag>) -> std::expected<std::unique_ptr<Rig>, ReopenFailure> {
                      if (++attempts == 1) return std::unexpected(ReopenFailure{"cannot reach fake at 127.0.0.1:9: Connection refused"});
                      return std::make_unique<FakeRig>(again);
                  }};
    ASSERT_TRUE(app.cat().install(app, std::make_unique<FakeRig>(st), 10ms, nullptr, reopen));

    auto detail_is = [](std::string d) { return [d](const Json& j) { return j["detail"] == d && j["connected"] == true; }; };
    ASSERT_TRUE(app.wait_status(detail_is("lost fake at 127.0.0.1:9: the server closed the connection; trying again")));
    // The broken back end is closed at once; commands answer with the reason.
    EXPECT_EQ(g_fakes_alive.load(), 0);
    EXPECT_EQ(run_cat(app, "cat_set_freq", R"({"hz":7000000})").error(),
              "lost fake at 127.0.0.1:9: the server closed the connection; trying again");
    // The refused attempt's reason replaces the lost-link reason in the published detail, and
    // cat_status reports it while connected stays true.
    ASSERT_TRUE(app.wait_status(detail_is("lost fake at 127.0.0.1:9: connection refused; trying again")));
    EXPECT_EQ(run_cat(app, "cat_status")->dump(),
              R"({"connected":true,"online":false,"freq_hz":0,"mode":"","tx":false,"name":"","detail":"lost fake at 127.0.0.1:9: connection refused; trying again"})");

    auto back = app.wait_status([](const Json& j) { return j["online"] == true && j["freq_hz"] == 14074000; });
    ASSERT_TRUE(back);
    // Exactly two attempts: the refused one and the one that succeeded.
    EXPECT_EQ(attempts.load(), 2);
    EXPECT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7000000})"));
    auto log = again->entries();
    EXPECT_NE(std::find(log.begin(), log.end(), "F 7000000"), log.end());
    app.cat().disconnect(app);
    EXPECT_EQ(g_fakes_alive.load(), 0);
}

TEST(CatReconnect, APeerThatAnswersLateIsTriedAgainAtThePollInterval) {
    RecordingApp app;
    auto st = std::make_shared<FakeState>();
    // The connect's read succeeds and every later read fails with late set, so the reconnect
    // pauses use the poll interval.
    st->script = {RigStatus{true, true, false, 7074000, "USB", "fake", ""}, std::unexpected(std::string("fake: timed out"))};
    st->lost = "Connection timed out (os error 110)";
    st->late = true;
    auto again = std::make_shared<FakeState>();
    again->script = {RigStatus{true, true, false, 14074000, "CW", "fake", ""}};
    // Four attempts whose peer takes the connection and stays silent, then
    // one that answers. Backing off from 1 s would take 15 s before the
    // fifth; at the poll interval it comes at once.
    std::atomic<int> attempts{0};
    Reopen reopen{"fake at h:1", "h:1", [&](std::shared_ptr<StopFlag>) -> std::expected<std::unique_ptr<Rig>, ReopenFailure> {
                      // The second member marks each of the first four failures as late.
                      if (++attempts <= 4) return std::unexpected(ReopenFailure{"fake: Connection timed out (os error 110)", true});
                      return std::make_unique<FakeRig>(again);
                  }};
    ASSERT_TRUE(app.cat().install(app, std::make_unique<FakeRig>(st), 10ms, nullptr, reopen));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 14074000 && j["online"] == true; }, 0, 5s))
        << attempts.load() << " attempts";
    // Five attempts within 5 s show the pause stayed near 10 ms and did not back off from 1 s.
    EXPECT_EQ(attempts.load(), 5);
    app.cat().disconnect(app);
}

TEST(CatReconnect, ADisconnectEndsTheAttemptUnderWay) {
    RecordingApp app;
    auto st = std::make_shared<FakeState>();
    st->script = {RigStatus{true, true, false, 7074000, "USB", "fake", ""}, std::unexpected(std::string("gone"))};
    st->lost = "the radio closed the connection";
    std::atomic<int> attempts{0};
    std::atomic<bool> in_attempt{false};
    // An attempt that waits like a connect to a silent address: only the
    // stop flag ends it.
    Reopen reopen{"fake at h:1", "h:1", [&](std::shared_ptr<StopFlag> stop) -> std::expected<std::unique_ptr<Rig>, ReopenFailure> {
                      ++attempts;
                      in_attempt = true;
                      stop->sleep_for(std::chrono::hours(1));
                      return std::unexpected(ReopenFailure{kRigConnectEnded});
                  }};
    ASSERT_TRUE(app.cat().install(app, std::make_unique<FakeRig>(st), 10ms, nullptr, reopen));
    ASSERT_TRUE(eventually([&] { return in_attempt.load(); }));
    EXPECT_TRUE(run_cat(app, "cat_disconnect"));
    // The disconnect ended the first attempt without starting another, and its default status is
    // the last one published.
    EXPECT_EQ(attempts.load(), 1);
    EXPECT_TRUE(is_default(app.statuses().back()));
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
}
